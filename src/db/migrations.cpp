#include "db/migrations.hpp"

#include <fmt/format.h>

#include "common/time.hpp"

namespace pelmarin {
namespace {

constexpr const char* create_schema_migrations_sql =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "    version INTEGER PRIMARY KEY,\n"
    "    applied_at TEXT NOT NULL\n"
    ")";

constexpr std::string_view migration_1 = R"sql(
CREATE TABLE IF NOT EXISTS batches (
    batch_id TEXT PRIMARY KEY,
    source TEXT NOT NULL,
    target_id TEXT NOT NULL,
    status TEXT NOT NULL,
    source_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS items (
    item_id TEXT PRIMARY KEY,
    batch_id TEXT NOT NULL,
    target_id TEXT NOT NULL,
    source_path TEXT NOT NULL,
    source_name TEXT NOT NULL,
    file_ext TEXT,
    status TEXT NOT NULL,
    stage TEXT,
    source_size INTEGER,
    sha256 TEXT,
    stored_path TEXT,
    duplicate_of TEXT,
    error_code TEXT,
    error_message TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY(batch_id) REFERENCES batches(batch_id)
);
)sql";

constexpr std::string_view migration_2 = R"sql(
CREATE TABLE IF NOT EXISTS manifest_records (
    record_id TEXT PRIMARY KEY,
    item_id TEXT NOT NULL,
    target_id TEXT NOT NULL,
    source_path TEXT NOT NULL,
    stored_path TEXT NOT NULL,
    source_name TEXT NOT NULL,
    file_ext TEXT,
    source_size INTEGER,
    sha256 TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_manifest_target_hash ON manifest_records(target_id, sha256);
CREATE INDEX IF NOT EXISTS idx_batches_created_at ON batches(created_at);
CREATE INDEX IF NOT EXISTS idx_items_batch ON items(batch_id);
CREATE INDEX IF NOT EXISTS idx_items_status_created_at ON items(status, created_at);
CREATE INDEX IF NOT EXISTS idx_items_target_hash ON items(target_id, sha256);
CREATE TABLE IF NOT EXISTS events (
    event_id TEXT PRIMARY KEY,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    event_type TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at TEXT NOT NULL
);
)sql";

constexpr std::string_view migration_3 =
    "CREATE INDEX IF NOT EXISTS idx_events_entity_created_at ON events(entity_type, entity_id, created_at);";

Status ensure_schema_migrations_table(SqliteConnection& conn) {
    return conn.execute(create_schema_migrations_sql).context_text("failed to ensure schema_migrations table");
}

Result<int64_t> read_schema_version(SqliteConnection& conn) {
    auto read = [&]() -> Result<int64_t> {
        PEL_TRY(SqliteStatement query, conn.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations"));
        PEL_TRY(bool row, query.step());
        if (!row) return ErrorChain::no_rows();
        return query.column_int64(0);
    };
    return read().context_text("failed to read schema version");
}

// A look that writes nothing and waits for no writer: every command loads the context, and
// a current schema (nearly always the case) must not make them queue up for the write lock.
Result<bool> schema_is_current(SqliteConnection& conn) {
    PEL_TRY(SqliteStatement table,
            conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'"));
    PEL_TRY(bool row, table.step());
    if (!row) return ErrorChain::no_rows();
    PEL_TRY(int64_t tables, table.column_int64(0));
    if (tables == 0) return false;
    PEL_TRY(int64_t version, read_schema_version(conn));
    return version >= current_schema_version;
}

// Each migration and its bookkeeping row under a savepoint of the one write transaction: a
// failing migration leaves none of its statements, and those before it still commit.
Status apply_one(SqliteConnection& conn, const Migration& migration) {
    PEL_TRY_STATUS(conn.execute("SAVEPOINT migration"));
    auto undo = [&] {
        // A failed statement may already have ended the whole transaction.
        if (!conn.in_transaction()) return;
        (void)conn.execute("ROLLBACK TO migration");
        (void)conn.execute("RELEASE migration");
    };
    if (auto ran = conn.execute(std::string(migration.sql)); !ran) {
        undo();
        return std::move(ran).context([&] { return fmt::format("failed to apply schema migration {}", migration.version); });
    }
    auto recorded = [&]() -> Status {
        PEL_TRY(SqliteStatement insert,
                conn.prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)"));
        PEL_TRY_STATUS(insert.bind_all(migration.version, format_rfc3339(now_utc())));
        PEL_TRY_STATUS(insert.run());
        return conn.execute("RELEASE migration");
    }();
    if (!recorded) undo();
    return recorded;
}

}  // namespace

const std::vector<Migration>& built_in_migrations() {
    static const std::vector<Migration> migrations = {
        {1, migration_1},
        {2, migration_2},
        {3, migration_3},
        {4, "ALTER TABLE items ADD COLUMN stored_sha256 TEXT;"},
        {5, "ALTER TABLE items ADD COLUMN cli_tags TEXT;"},
        {6, "ALTER TABLE items ADD COLUMN import_subfolder TEXT;"},
        {7, "ALTER TABLE items ADD COLUMN template_name TEXT;"},
    };
    return migrations;
}

Result<int64_t> schema_version(SqliteConnection& conn) {
    PEL_TRY_STATUS(ensure_schema_migrations_table(conn));
    return read_schema_version(conn);
}

Result<std::vector<int64_t>> apply_migrations(SqliteConnection& conn) {
    if (auto current = schema_is_current(conn); current.ok() && *current) return std::vector<int64_t>{};
    // Processes started together on a new or older database: the write lock is taken before the
    // applied versions are read, so the second one finds the first one's migrations recorded
    // instead of running them again over tables that already have them.
    PEL_TRY(SqliteTransaction transaction,
            SqliteTransaction::begin(conn).context_text("failed to ensure schema_migrations table"));
    PEL_TRY_STATUS(ensure_schema_migrations_table(conn));
    PEL_TRY(const int64_t current, read_schema_version(conn));
    std::vector<int64_t> applied;
    for (const Migration& migration : built_in_migrations()) {
        if (migration.version <= current) continue;
        if (Status one = apply_one(conn, migration); !one) {
            // What applied before stays, as it would had each migration committed on its own.
            if (conn.in_transaction()) (void)transaction.commit();
            return std::move(one).error();
        }
        applied.push_back(migration.version);
    }
    PEL_TRY_STATUS(transaction.commit());
    return applied;
}

}  // namespace pelmarin
