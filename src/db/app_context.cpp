#include "db/app_context.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "config/app_data_dir.hpp"
#include "config/config_file.hpp"
#include "db/migrations.hpp"
#include "db/open_settings.hpp"
#include "platform/paths.hpp"
#include "platform/os_error.hpp"

namespace pelmarin {
namespace {

// Each commit puts every page it changes in the write-ahead log in full, and an item's steps
// commit one by one, most of them changing a row or an index entry of a hundred bytes or so:
// with 1 KiB pages instead of SQLite's 4 KiB, an item logs about a third of the bytes. SQLite
// takes the size only while the database holds no table yet, so a database made before keeps
// its own.
constexpr int new_database_page_size = 1024;

Status set_new_database_page_size(SqliteConnection& conn) {
    return conn.execute(fmt::format("PRAGMA page_size={}", new_database_page_size));
}

// Two connections opening a new database at once: while one switches it to the write-ahead log
// it holds the file exclusively, and SQLite answers the other's switch with "database is
// locked" at once, without waiting on the busy handler. Such a refusal is retried for as long
// as any other lock is waited for.
Status enable_wal(SqliteConnection& conn) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(queue_db_busy_timeout_ms);
    for (;;) {
        Status status = conn.execute("PRAGMA journal_mode=WAL");
        if (status.ok()) return status;
        const auto* cause = status.error().find_cause(ErrorKind::Database);
        if (!cause || (cause->code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Result<SqliteConnection> open_database(const std::filesystem::path& db_path) {
    return open_read_write(db_path).context(
        [&] { return fmt::format("failed to open database {}", platform::path_to_text(db_path)); });
}

// Why the log grows this long before a checkpoint: see open_queue_step. The log file keeps that
// size on disk while a processor holds the database.
constexpr int64_t log_bytes_between_checkpoints = 64 * 1024 * 1024;

// The page cache of a processing step's connection. An item's steps rewrite a leaf of each of
// five indexes keyed by random identifiers and hashes, which together grow by about 0.6 KiB an
// item; at SQLite's default of 2 MiB those leaves stop fitting past 2,000 items or so, and each
// item then reads back from the database or the log the leaves it is about to change. 32 MiB
// keeps them up to about 50,000 items; SQLite takes the memory only as pages are read.
constexpr int step_cache_kib = 32 * 1024;

// The pages of log that make log_bytes_between_checkpoints on this database.
int64_t checkpoint_pages(SqliteConnection& conn) {
    int64_t page_size = 4096;
    if (auto pragma = conn.prepare("PRAGMA page_size"); pragma.ok()) {
        if (auto row = pragma->step(); row.ok() && *row) {
            if (auto size = pragma->column_int64(0); size.ok() && *size > 0) page_size = *size;
        }
    }
    return log_bytes_between_checkpoints / page_size;
}

}  // namespace

Result<AppContext> load_app_context(const std::optional<std::filesystem::path>& app_data_dir) {
    if (app_data_dir) return load_app_context_in(*app_data_dir);
    PEL_TRY(AppConfig config,
            load_or_create_config(default_app_data_dir()).context_text("failed to load or initialize config"));
    return init_database(std::move(config));
}

Result<AppContext> load_app_context_in(std::filesystem::path app_data_dir) {
    PEL_TRY(AppConfig config, load_or_create_config(app_data_dir).context([&] {
        return fmt::format("failed to load or initialize config in {}", platform::path_to_text(app_data_dir));
    }));
    return init_database(std::move(config));
}

Result<AppContext> init_database(AppConfig config) {
    std::filesystem::path db_path = config.app_data_dir / "data" / "pelmarin.db";
    const std::filesystem::path folder = db_path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return platform::os_error(platform::os_error_code(ec)).context(
            fmt::format("failed to create database directory {}", platform::path_to_text(folder)));
    }
    {
        PEL_TRY(SqliteConnection conn, open_database(db_path));
        PEL_TRY_STATUS(set_new_database_page_size(conn).context_text("failed to initialize database schema"));
        PEL_TRY_STATUS(apply_migrations(conn).context_text("failed to initialize database schema"));
        PEL_TRY_STATUS(ensure_batch_status_index(conn).context_text("failed to initialize database schema"));
    }
    return AppContext{std::move(config), std::move(db_path)};
}

Result<SqliteConnection> open_queue_db(const AppContext& ctx) {
    PEL_TRY(SqliteConnection conn, open_database(ctx.db_path));
    // The mode now in force comes back as a row; it is not checked.
    PEL_TRY_STATUS(enable_wal(conn).context_text("failed to enable WAL mode"));
    // An enqueue's one transaction logs over a KiB an item: at SQLite's default of 1,000 pages
    // its commit would copy every page it wrote into the database, and the processing that
    // follows rewrites most of them (each item's row, the indexes' last leaves) straight away.
    PEL_TRY_STATUS(conn.execute(fmt::format("PRAGMA wal_autocheckpoint={}", checkpoint_pages(conn))));
    return conn;
}

Result<SqliteConnection> open_log_holder(const AppContext& ctx) {
    PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
    // A connection that has only just switched the database to the log does not hold it yet
    // (it has no shared lock on the file); one read takes it, and it is kept while idle.
    PEL_TRY_STATUS(conn.execute("SELECT COUNT(*) FROM sqlite_master"));
    return conn;
}

Result<SqliteConnection> open_queue_step(const AppContext& ctx) {
    PEL_TRY(SqliteConnection conn, open_read_write_step(ctx.db_path).context([&] {
        return fmt::format("failed to open database {}", platform::path_to_text(ctx.db_path));
    }));
    // Each commit of a step reaches the write-ahead log but is not flushed on its own; the
    // durable statement that ends an item flushes the log with every step before it.
    PEL_TRY_STATUS(set_durable_commits(conn, false));
    // An item's ten commits put 25 to 30 pages in the log (35 to 40 where pages are 1 KiB), so
    // SQLite's default of a checkpoint every 1,000 pages ran one every 25 to 35 items, each a
    // flush of pages scattered over the database. A checkpoint reads back from the log every
    // page it copies, once however often the page was written since the last one: the pages that
    // items share (the ends of the indexes, the batch's row) and the leaves of the indexes keyed
    // by random identifiers, which a few hundred items rewrite over and over. So the log grows to
    // 64 MiB before it is copied, whatever the page size (16,384 pages of 4 KiB, 65,536 of 1 KiB:
    // 1,700 to 1,800 items of small files); at 32 MiB a checkpoint copied 3 to 5.5 pages an item
    // over the first 10,000 items, at 64 MiB 3 to 4.
    PEL_TRY_STATUS(conn.execute(fmt::format("PRAGMA wal_autocheckpoint={}", checkpoint_pages(conn))));
    PEL_TRY_STATUS(conn.execute(fmt::format("PRAGMA cache_size=-{}", step_cache_kib)));
    return conn;
}

Status set_durable_commits(SqliteConnection& conn, bool durable) {
    // Prepared rather than executed, so that a connection compiles each of the two once.
    PEL_TRY(SqliteStatement pragma, conn.prepare(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL"));
    return pragma.run();
}

Status ensure_batch_status_index(SqliteConnection& conn) {
    // Outside the migrations on purpose: the schema version stays where it is, and an index
    // that already exists costs only the schema lookup.
    return conn.execute("CREATE INDEX IF NOT EXISTS idx_items_batch_status ON items(batch_id, status)");
}

}  // namespace pelmarin
