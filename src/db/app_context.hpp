#pragma once

#include <filesystem>
#include <optional>

#include "common/result.hpp"
#include "config/model.hpp"
#include "db/sqlite.hpp"

namespace pelmarin {

// The loaded configuration and where its queue database lives. Holds no connection: every
// database step opens its own with open_queue_db.
struct AppContext {
    AppConfig config;
    std::filesystem::path db_path;  // <configured app_data_dir>/data/pelmarin.db
};

// Loads the context from the given app-data directory, else from the default one.
Result<AppContext> load_app_context(const std::optional<std::filesystem::path>& app_data_dir);

// Loads (or creates) "config.toml" in the directory, then prepares the database.
Result<AppContext> load_app_context_in(std::filesystem::path app_data_dir);

// Creates the data folder and the database file when missing and brings its schema up to date,
// together with the index on items(batch_id, status) that lets a batch's status be recomputed
// without reading the batch. The database goes under the configuration's own app_data_dir.
Result<AppContext> init_database(AppConfig config);

// A read-write connection to the context's database, switched to WAL mode, whose commits
// checkpoint the log only once it holds 32 MiB.
Result<SqliteConnection> open_queue_db(const AppContext& ctx);

// An open_queue_db connection that holds the write-ahead log for as long as it stays open: the
// last connection of a process to close checkpoints the whole log, flushes the database and
// deletes the log, so a run that opens and closes other connections keeps this one open (idle)
// to have its pages copied by the checkpoints of its own processing instead, once each.
Result<SqliteConnection> open_log_holder(const AppContext& ctx);

// A connection for one step of a processor that has already opened the database with
// open_queue_db in this run: the same open settings and checkpoint interval, no schema work,
// and commits that are not flushed to disk one by one (see set_durable_commits).
Result<SqliteConnection> open_queue_step(const AppContext& ctx);

// Whether each commit on the connection is flushed to disk before it returns (synchronous
// FULL) or only written to the log (NORMAL), where the next flushed commit makes it durable
// together with everything before it.
Status set_durable_commits(SqliteConnection& conn, bool durable);

// Creates the index on items(batch_id, status) when it is missing.
Status ensure_batch_status_index(SqliteConnection& conn);

}  // namespace pelmarin
