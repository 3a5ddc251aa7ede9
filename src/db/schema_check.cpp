/*
 * Confirms that an open database has the tables, indexes and schema version this program works
 * with. check_schema asks schema_object_exists for one count per expected name, then compares the
 * recorded version with current_schema_version. It returns at the first problem or failed query,
 * so a caller learns of one fault at a time.
 */
#include "db/schema_check.hpp"

#include <array>

#include <fmt/format.h>

#include "db/migrations.hpp"

namespace pelmarin {
namespace {

constexpr std::array<std::string_view, 5> expected_tables = {"schema_migrations", "batches", "items",
                                                             "manifest_records", "events"};

constexpr std::array<std::string_view, 6> expected_indexes = {
    "idx_manifest_target_hash",    "idx_batches_created_at", "idx_items_batch",
    "idx_items_status_created_at", "idx_items_target_hash",  "idx_events_entity_created_at"};

}  // namespace

Result<int64_t> schema_object_exists(SqliteConnection& conn, std::string_view type, std::string_view name) {
    // The lambda gathers the failures of prepare, bind and step, so that the context below is
    // added to whichever of them occurs.
    auto count = [&]() -> Result<int64_t> {
        PEL_TRY(SqliteStatement query, conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = ?1 AND name = ?2"));
        PEL_TRY_STATUS(query.bind_all(type, name));
        PEL_TRY(bool row, query.step());
        // COUNT(*) yields a row even when nothing matches, so a missing object comes back as 0 and
        // not as this error.
        if (!row) return ErrorChain::no_rows();
        return query.column_int64(0);
    };
    return count().context([&] { return fmt::format("failed to inspect sqlite schema object {}:{}", type, name); });
}

Status check_schema(SqliteConnection& conn) {
    for (std::string_view table : expected_tables) {
        PEL_TRY(int64_t count, schema_object_exists(conn, "table", table));
        if (count != 1) return ErrorChain::message(fmt::format("missing database table: {}", table));
    }
    for (std::string_view index : expected_indexes) {
        PEL_TRY(int64_t count, schema_object_exists(conn, "index", index));
        if (count != 1) return ErrorChain::message(fmt::format("missing database index: {}", index));
    }
    PEL_TRY(int64_t version, schema_version(conn));
    // Tested for inequality, so a database with a higher version than the program's is refused as
    // well as one with a lower version.
    if (version != current_schema_version) {
        return ErrorChain::message(
            fmt::format("schema version out of date: {} != {}", version, current_schema_version));
    }
    return {};
}

}  // namespace pelmarin
