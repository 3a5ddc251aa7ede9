/*
 * Tests how a database is brought to schema version 7 and how check_schema judges the result. A
 * test starts from an empty file or from one that build_up_to prepared, sometimes damages it, then
 * runs apply_migrations or check_schema and looks at the returned versions, the error text and the
 * schema itself. The rows of schema_migrations tie these together: they decide which migrations
 * still have to run and which version the check sees.
 */
#include "db/migrations.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/time.hpp"
#include "db/db_test_support.hpp"
#include "db/schema_check.hpp"

namespace pelmarin {
namespace {

using testing::query_rows;
using testing::TempFolder;
using Versions = std::vector<int64_t>;

// open() gives a new connection to the same file, so a test can see what an earlier connection
// left behind. googletest builds a new fixture for each test, so no database is shared between
// tests.
class Migrations : public ::testing::Test {
protected:
    SqliteConnection open() {
        auto conn = open_read_write(db_path());
        EXPECT_TRUE(conn.ok());
        return std::move(conn).value();
    }
    std::filesystem::path db_path() const { return dir_ / "pelmarin.db"; }
    std::string file_bytes() const {
        std::ifstream in(db_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void run(SqliteConnection& conn, const std::string& sql) {
        auto ran = conn.execute(sql);
        // A failed assertion leaves only run(), not the test that called it.
        ASSERT_TRUE(ran.ok()) << ran.error().full_message();
    }
    // A database that went through the first `version` migrations, as an older program left it.
    void build_up_to(int64_t version) {
        auto conn = open();
        // Made by hand, because apply_migrations would carry on to the newest version instead of
        // stopping at the one asked for.
        run(conn, "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
        for (const Migration& m : built_in_migrations()) {
            // Relies on the migrations being listed in ascending order: build_up_to(3) runs 1, 2
            // and 3 and stops at 4.
            if (m.version > version) break;
            run(conn, std::string(m.sql));
            // This row is what keeps a later apply_migrations from running the same migration
            // again.
            run(conn, "INSERT INTO schema_migrations VALUES (" + std::to_string(m.version) +
                          ", '2024-01-01T00:00:00+00:00')");
        }
    }

    TempFolder dir_;
};

TEST_F(Migrations, FreshDatabaseGoesToSevenThenNothingMoreRuns) {
    {
        auto conn = open();
        auto applied = apply_migrations(conn);
        ASSERT_TRUE(applied.ok()) << applied.error().full_message();
        EXPECT_EQ(*applied, (Versions{1, 2, 3, 4, 5, 6, 7}));

        auto rows = query_rows(conn, "SELECT version, applied_at FROM schema_migrations ORDER BY version");
        ASSERT_EQ(rows.size(), 7u);
        UtcTime previous{};
        for (const auto& row : rows) {
            auto at = parse_rfc3339(row[1]);
            ASSERT_TRUE(at.ok()) << row[1];
            // Equal times are allowed, since several migrations can finish within the precision of
            // the stored time, but they must not go backwards.
            EXPECT_GE(*at, previous);
            previous = *at;
        }
        EXPECT_TRUE(check_schema(conn).ok());
    }

    // The first connection was closed at the end of its block, so its work on the file is finished
    // before the bytes are read.
    const std::string before = file_bytes();
    auto conn = open();
    auto again = apply_migrations(conn);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->empty());
    // total_changes() counts rows inserted, updated or deleted since this connection opened.
    // Schema changes don't count, which is why the file's bytes are compared as well.
    EXPECT_EQ(query_rows(conn, "SELECT total_changes()")[0][0], "0");
    EXPECT_EQ(file_bytes(), before);
}

// The expected schema is written out in full, so a migration that adds a table, column or index
// needs a matching change here.
TEST_F(Migrations, SchemaHasExactlyTheFiveTablesAndSixIndexes) {
    auto conn = open();
    ASSERT_TRUE(apply_migrations(conn).ok());

    // SQLite itself creates the sqlite_autoindex_ entries for primary keys and unique constraints,
    // so they are left out. Sorting by type puts the indexes ahead of the tables.
    auto objects = query_rows(conn,
                              "SELECT type, name, tbl_name FROM sqlite_master "
                              "WHERE name NOT LIKE 'sqlite_autoindex_%' ORDER BY type, name");
    const std::vector<std::vector<std::string>> want_objects = {
        {"index", "idx_batches_created_at", "batches"},
        {"index", "idx_events_entity_created_at", "events"},
        {"index", "idx_items_batch", "items"},
        {"index", "idx_items_status_created_at", "items"},
        {"index", "idx_items_target_hash", "items"},
        {"index", "idx_manifest_target_hash", "manifest_records"},
        {"table", "batches", "batches"},
        {"table", "events", "events"},
        {"table", "items", "items"},
        {"table", "manifest_records", "manifest_records"},
        {"table", "schema_migrations", "schema_migrations"},
    };
    EXPECT_EQ(objects, want_objects);

    // name type notnull default pk, in stored column order
    auto columns = [&](const std::string& table) {
        std::string out;
        // notnull is quoted because NOTNULL is an operator in SQLite. A TEXT primary key such as
        // batch_id gives "batch_id TEXT 0 NULL 1": the 0 is there because SQLite doesn't make such
        // a key NOT NULL by itself.
        for (const auto& r : query_rows(conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                                                  table + "')")) {
            out += r[0] + " " + r[1] + " " + r[2] + " " + r[3] + " " + r[4] + "\n";
        }
        return out;
    };
    EXPECT_EQ(columns("schema_migrations"), "version INTEGER 0 NULL 1\napplied_at TEXT 1 NULL 0\n");
    EXPECT_EQ(columns("batches"),
              "batch_id TEXT 0 NULL 1\nsource TEXT 1 NULL 0\ntarget_id TEXT 1 NULL 0\nstatus TEXT 1 NULL 0\n"
              "source_count INTEGER 1 0 0\ncreated_at TEXT 1 NULL 0\nupdated_at TEXT 1 NULL 0\n");
    // stored_sha256 stands after updated_at because migration 4 adds it to the existing table, and
    // SQLite appends added columns at the end.
    EXPECT_EQ(columns("items"),
              "item_id TEXT 0 NULL 1\nbatch_id TEXT 1 NULL 0\ntarget_id TEXT 1 NULL 0\nsource_path TEXT 1 NULL 0\n"
              "source_name TEXT 1 NULL 0\nfile_ext TEXT 0 NULL 0\nstatus TEXT 1 NULL 0\nstage TEXT 0 NULL 0\n"
              "source_size INTEGER 0 NULL 0\nsha256 TEXT 0 NULL 0\nstored_path TEXT 0 NULL 0\n"
              "duplicate_of TEXT 0 NULL 0\nerror_code TEXT 0 NULL 0\nerror_message TEXT 0 NULL 0\n"
              "created_at TEXT 1 NULL 0\nupdated_at TEXT 1 NULL 0\nstored_sha256 TEXT 0 NULL 0\n"
              "cli_tags TEXT 0 NULL 0\nimport_subfolder TEXT 0 NULL 0\ntemplate_name TEXT 0 NULL 0\n");
    EXPECT_EQ(columns("manifest_records"),
              "record_id TEXT 0 NULL 1\nitem_id TEXT 1 NULL 0\ntarget_id TEXT 1 NULL 0\nsource_path TEXT 1 NULL 0\n"
              "stored_path TEXT 1 NULL 0\nsource_name TEXT 1 NULL 0\nfile_ext TEXT 0 NULL 0\n"
              "source_size INTEGER 0 NULL 0\nsha256 TEXT 1 NULL 0\ncreated_at TEXT 1 NULL 0\n");
    EXPECT_EQ(columns("events"),
              "event_id TEXT 0 NULL 1\nentity_type TEXT 1 NULL 0\nentity_id TEXT 1 NULL 0\nevent_type TEXT 1 NULL 0\n"
              "payload_json TEXT 1 NULL 0\ncreated_at TEXT 1 NULL 0\n");

    // Joins the index's columns in key order and ends with its unique flag, so
    // "status,created_at,0" is a non-unique index on two columns.
    auto index = [&](const std::string& name) {
        std::string out;
        for (const auto& r : query_rows(conn, "SELECT name FROM pragma_index_info('" + name + "') ORDER BY seqno")) {
            out += r[0] + ",";
        }
        auto unique = query_rows(conn, "SELECT \"unique\" FROM pragma_index_list((SELECT tbl_name FROM sqlite_master "
                                       "WHERE name = '" + name + "')) WHERE name = '" + name + "'");
        return out + (unique.empty() ? "?" : unique[0][0]);
    };
    EXPECT_EQ(index("idx_manifest_target_hash"), "target_id,sha256,1");
    EXPECT_EQ(index("idx_batches_created_at"), "created_at,0");
    EXPECT_EQ(index("idx_items_batch"), "batch_id,0");
    EXPECT_EQ(index("idx_items_status_created_at"), "status,created_at,0");
    EXPECT_EQ(index("idx_items_target_hash"), "target_id,sha256,0");
    EXPECT_EQ(index("idx_events_entity_created_at"), "entity_type,entity_id,created_at,0");

    auto fks = query_rows(conn, "SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('items')");
    EXPECT_EQ(fks, (std::vector<std::vector<std::string>>{{"batches", "batch_id", "batch_id"}}));
}

// Only the versions that ran are returned, so 1 to 3 must be missing from the list.
TEST_F(Migrations, VersionThreeDatabaseGetsFourToSeven) {
    build_up_to(3);
    auto conn = open();
    auto applied = apply_migrations(conn);
    ASSERT_TRUE(applied.ok()) << applied.error().full_message();
    EXPECT_EQ(*applied, (Versions{4, 5, 6, 7}));
    EXPECT_EQ(*schema_version(conn), 7);
    EXPECT_TRUE(check_schema(conn).ok());
}

TEST_F(Migrations, NewerDatabaseIsLeftAloneAndFailsTheCheck) {
    build_up_to(7);
    auto conn = open();
    // One version past the last built-in migration, as a newer program would leave it.
    run(conn, "INSERT INTO schema_migrations VALUES (8, '2030-01-01T00:00:00+00:00')");
    auto applied = apply_migrations(conn);
    ASSERT_TRUE(applied.ok());
    EXPECT_TRUE(applied->empty());
    EXPECT_EQ(*schema_version(conn), 8);
    auto checked = check_schema(conn);
    ASSERT_FALSE(checked.ok());
    // The check wants exactly 7, so a higher version fails it just as a lower one would.
    EXPECT_EQ(checked.error().full_message(), "schema version out of date: 8 != 7");
    EXPECT_EQ(checked.error().root().kind, ErrorKind::Message);
}

// Without its history the full schema is migrated from 1 again. Migrations 1 to 3 go through a
// second time and are recorded, then 4 fails on a column that is already there, which leaves the
// version at 3.
TEST_F(Migrations, ForgottenHistoryStopsAtTheFirstColumnThatExists) {
    build_up_to(7);
    auto conn = open();
    run(conn, "DELETE FROM schema_migrations");
    auto applied = apply_migrations(conn);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().full_message(),
              "failed to apply schema migration 4: duplicate column name: stored_sha256");
    // The database error stays in the chain beneath the migration's message, so a caller can still
    // find it by kind.
    EXPECT_NE(applied.error().find_cause(ErrorKind::Database), nullptr);
    EXPECT_EQ(*schema_version(conn), 3);
    // A transaction left open would make the next BEGIN on this connection fail.
    EXPECT_FALSE(conn.in_transaction());
}

TEST_F(Migrations, FailedMigrationLeavesNoneOfItsStatements) {
    build_up_to(1);
    auto conn = open();
    // Migration 2 creates manifest_records and an index before it reaches this name.
    run(conn, "CREATE TABLE idx_items_batch (x)");
    auto applied = apply_migrations(conn);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().outermost_message(), "failed to apply schema migration 2");
    // The table and the index were created before the statement that failed, so their absence
    // shows that the whole migration was undone and not just its last statement.
    EXPECT_EQ(*schema_object_exists(conn, "table", "manifest_records"), 0);
    EXPECT_EQ(*schema_object_exists(conn, "index", "idx_manifest_target_hash"), 0);
    EXPECT_EQ(*schema_version(conn), 1);
}

// A damaged schema can have several problems, but the message names just one, so the order of the
// checks matters.
TEST_F(Migrations, SchemaCheckReportsTheFirstProblem) {
    struct Case {
        const char* damage;
        const char* message;
    } cases[] = {
        {"DROP INDEX idx_items_status_created_at", "missing database index: idx_items_status_created_at"},
        {"DROP TABLE events", "missing database table: events"},
        // Tables are checked before indexes.
        {"DROP INDEX idx_manifest_target_hash; DROP TABLE events", "missing database table: events"},
        {"DROP TABLE schema_migrations", "missing database table: schema_migrations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        // Each case starts from a new file, so damage doesn't add up. The previous connection
        // closed at the end of its round, and in the first round there is no file, which remove()
        // accepts.
        std::filesystem::remove(db_path());
        auto conn = open();
        ASSERT_TRUE(apply_migrations(conn).ok());
        run(conn, c.damage);
        auto checked = check_schema(conn);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().full_message(), c.message);
    }
}

// The recorded versions decide what runs, not the objects that exist. With 7 recorded nothing runs
// and the index stays missing, which only check_schema reports.
TEST_F(Migrations, DroppedIndexIsNotRestoredByMigrations) {
    auto conn = open();
    ASSERT_TRUE(apply_migrations(conn).ok());
    run(conn, "DROP INDEX idx_items_batch");
    auto applied = apply_migrations(conn);
    ASSERT_TRUE(applied.ok());
    EXPECT_TRUE(applied->empty());
    EXPECT_EQ(check_schema(conn).error().full_message(), "missing database index: idx_items_batch");
}

// Asking for the version writes to the database: when schema_migrations doesn't exist it is
// created, and the answer is 0.
TEST_F(Migrations, SchemaVersionCreatesTheBookkeepingTable) {
    auto conn = open();
    EXPECT_EQ(*schema_object_exists(conn, "table", "schema_migrations"), 0);
    EXPECT_EQ(*schema_version(conn), 0);
    EXPECT_EQ(*schema_object_exists(conn, "table", "schema_migrations"), 1);
}

}  // namespace
}  // namespace pelmarin
