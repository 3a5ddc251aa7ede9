/*
 * Checks how the application gets from a folder to a usable queue database. init_database makes
 * the data folder and brings the file up to the newest schema; load_app_context_in and
 * load_app_context put reading or creating config.toml in front of that. The open functions then
 * give connections with their settings applied: write-ahead log, foreign keys, lock timeout, cache
 * and checkpoint sizes. The tests work on real files in temporary folders, and often look through
 * a second connection or at the raw bytes, so that they see what reached the disk.
 */
#include "db/app_context.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/config_file.hpp"
#include "db/db_test_support.hpp"
#include "db/migrations.hpp"
#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

using testing::config_in;
using testing::query_rows;
using testing::TempFolder;

// Lists one level only and keeps bare file names; as a set, the result does not depend on the
// order in which the system lists the folder.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string read_bytes(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    // Replaces what the file held, but does not create its folder. The temporary stream closes at
    // the end of the statement, so the bytes are written before the next line runs. Empty bytes
    // still make an empty file.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string journal_mode(const std::filesystem::path& db_path) {
    // A plain connection reports the mode stored in the file, whereas open_queue_db would switch
    // it to the write-ahead log first.
    auto conn = open_read_write(db_path);
    EXPECT_TRUE(conn.ok());
    return query_rows(*conn, "PRAGMA journal_mode")[0][0];
}

TEST(InitDatabase, CreatesDataFolderAndMigratedDatabaseUnderConfiguredDir) {
    TempFolder dir;
    auto ctx = init_database(config_in(dir.path()));
    ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
    EXPECT_EQ(ctx->db_path, dir / "data" / "pelmarin.db");
    EXPECT_EQ(ctx->config.app_data_dir, dir.path());
    ASSERT_TRUE(std::filesystem::is_regular_file(ctx->db_path));

    auto conn = open_read_write(ctx->db_path);
    ASSERT_TRUE(conn.ok());
    // Taken with the highest version, also 7, the count would reveal a migration that was passed
    // over: the version would still be 7 but the rows fewer.
    EXPECT_EQ(query_rows(*conn, "SELECT COUNT(*) FROM schema_migrations")[0][0], "7");
    // The index that keeps the batch refresh from reading whole batches comes without a migration.
    EXPECT_EQ(query_rows(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = "
                                "'idx_items_batch_status'")[0][0],
              "1");
    EXPECT_EQ(query_rows(*conn, "SELECT MAX(version) FROM schema_migrations")[0][0], "7");
    // The tables are built in rollback-journal mode; only open_queue_db switches to WAL.
    EXPECT_EQ(query_rows(*conn, "PRAGMA journal_mode")[0][0], "delete");
}

// A new database is made with small pages, so that each commit logs fewer bytes; a database
// made before keeps its own page size and its rows, in either journal mode, and an empty file
// (a first run that stopped before any table was made) counts as new.
TEST(InitDatabase, NewDatabaseGetsSmallPagesAnExistingOneKeepsItsOwn) {
    struct Case {
        std::string name;
        int existing_page_size;  // 0: no file; -1: an empty file
        bool wal;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no file", 0, false, "1024"},
        {"empty file", -1, false, "1024"},
        {"4 KiB, rollback journal", 4096, false, "4096"},
        {"4 KiB, write-ahead log", 4096, true, "4096"},
        {"8 KiB, write-ahead log", 8192, true, "8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const auto db_path = dir / "data" / "pelmarin.db";
        // The database file is put in place before init_database runs, and neither a file stream
        // nor SQLite creates a missing folder.
        std::filesystem::create_directories(db_path.parent_path());
        if (c.existing_page_size == -1) write_bytes(db_path, "");
        if (c.existing_page_size > 0) {
            auto old = open_read_write(db_path);
            ASSERT_TRUE(old.ok());
            // SQLite takes a new page size only while the database is still empty, so this must
            // come before the migrations make the first tables.
            ASSERT_TRUE(old->execute("PRAGMA page_size=" + std::to_string(c.existing_page_size)).ok());
            ASSERT_TRUE(apply_migrations(*old).ok());
            // The switch comes last because the page size is fixed once a database is in the
            // write-ahead log.
            if (c.wal) query_rows(*old, "PRAGMA journal_mode=WAL");
            QueueRepository repo(*old);
            Batch batch = new_batch("cli", "default", 0);
            // A known id lets the check below find this very row after init_database has run over
            // the old file.
            batch.batch_id = "kept";
            ASSERT_TRUE(repo.insert_batch(batch).ok());
        }

        auto ctx = init_database(config_in(dir.path()));
        ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
        // The step connections that write the items see the same pages.
        auto conn = open_queue_step(*ctx);
        ASSERT_TRUE(conn.ok()) << conn.error().full_message();
        EXPECT_EQ(query_rows(*conn, "PRAGMA page_size")[0][0], c.expected);
        // A checkpoint every 64 MiB of log and a page cache of 32 MiB, whatever the page size.
        EXPECT_EQ(std::stoll(query_rows(*conn, "PRAGMA wal_autocheckpoint")[0][0]) * std::stoll(c.expected),
                  64 * 1024 * 1024);
        // A negative cache size is in KiB and so does not depend on the page size: 32768 KiB are
        // 32 MiB. The checkpoint setting above counts pages, so it has to differ: 65536 pages of
        // 1024 bytes, 16384 of 4096, 8192 of 8192.
        EXPECT_EQ(query_rows(*conn, "PRAGMA cache_size")[0][0], "-32768");
        EXPECT_EQ(query_rows(*conn, "SELECT COUNT(*) FROM schema_migrations")[0][0], "7");
        EXPECT_EQ(query_rows(*conn, "SELECT COUNT(*) FROM batches WHERE batch_id = 'kept'")[0][0],
                  c.existing_page_size > 0 ? "1" : "0");
        // SQLite answers with a single row "ok" when it finds no damage, and otherwise with rows
        // that describe the problems.
        EXPECT_EQ(query_rows(*conn, "PRAGMA integrity_check")[0][0], "ok");
    }
}

TEST(InitDatabase, SecondRunAppliesNothing) {
    TempFolder dir;
    ASSERT_TRUE(init_database(config_in(dir.path())).ok());
    // Comparing bytes is stricter than counting migrations: in rollback-journal mode a transaction
    // that writes raises a counter in the file header, so even a rewrite of the same rows would
    // show.
    const std::string before = read_bytes(dir / "data" / "pelmarin.db");
    auto again = init_database(config_in(dir.path()));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(read_bytes(dir / "data" / "pelmarin.db"), before);
}

TEST(InitDatabase, DataFolderThatCannotBeCreated) {
    TempFolder dir;
    // A plain file with the folder's name makes the creation fail without depending on access
    // rights.
    write_bytes(dir / "data", "not a folder");
    auto ctx = init_database(config_in(dir.path()));
    ASSERT_FALSE(ctx.ok());
    EXPECT_EQ(ctx.error().outermost_message(), "failed to create database directory " + (dir / "data").string());
    EXPECT_EQ(ctx.error().root().kind, ErrorKind::Os);
    // The number and wording after this differ between systems, so the test looks just for the
    // part they share.
    EXPECT_NE(ctx.error().full_message().find(" (os error "), std::string::npos);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"data"});
    EXPECT_EQ(read_bytes(dir / "data"), "not a folder");
}

TEST(InitDatabase, FileThatIsNotADatabase) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "data");
    // SQLite reads a file lazily, so opening this one succeeds and the first statement fails. That
    // is why the message names the schema_migrations step and not the opening.
    const std::string garbage(4096, 'x');
    write_bytes(dir / "data" / "pelmarin.db", garbage);

    auto ctx = init_database(config_in(dir.path()));
    ASSERT_FALSE(ctx.ok());
    EXPECT_EQ(ctx.error().full_message(),
              "failed to initialize database schema: failed to ensure schema_migrations table: file is not a database");
    ASSERT_NE(ctx.error().find_cause(ErrorKind::Database), nullptr);
    EXPECT_EQ(ctx.error().root().code, SQLITE_NOTADB);
    EXPECT_EQ(read_bytes(dir / "data" / "pelmarin.db"), garbage);
    // No journal or log file may be left next to a file that was refused.
    EXPECT_EQ(names_in(dir / "data"), std::set<std::string>{"pelmarin.db"});

    // Building the context by hand goes around init_database, which has just refused this file. In
    // open_queue_db the first step to read the file is the switch to the write-ahead log, so the
    // message names that one.
    AppContext direct{config_in(dir.path()), dir / "data" / "pelmarin.db"};
    auto conn = open_queue_db(direct);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error().full_message(), "failed to enable WAL mode: file is not a database");
}

TEST(OpenQueueDb, SwitchesTheFileToWalForLaterConnectionsToo) {
    TempFolder dir;
    auto ctx = init_database(config_in(dir.path()));
    ASSERT_TRUE(ctx.ok());
    {
        auto conn = open_queue_db(*ctx);
        ASSERT_TRUE(conn.ok()) << conn.error().full_message();
        EXPECT_EQ(query_rows(*conn, "PRAGMA journal_mode")[0][0], "wal");
    }
    // Running the setup again must leave the mode alone; the connection that switched it is closed
    // by now, so the answer below comes from the file.
    ASSERT_TRUE(init_database(config_in(dir.path())).ok());
    EXPECT_EQ(journal_mode(ctx->db_path), "wal");
}

// Processes starting together (a watcher and a command) each open a database not yet in the
// write-ahead log: one switch holds the file for a moment, and the others must wait for it
// rather than fail with "database is locked".
TEST(OpenQueueDb, ConnectionsOpeningANewDatabaseTogetherAllSucceed) {
    // Whether the switches collide is a matter of timing, so the start is repeated with a fresh
    // database each round.
    for (int round = 0; round < 50; ++round) {
        TempFolder dir;
        auto ctx = init_database(config_in(dir.path()));
        ASSERT_TRUE(ctx.ok());
        // One slot per thread, made before the threads start. Each thread writes to its own
        // string, so no lock is needed.
        std::vector<std::string> failures(8);
        std::vector<std::thread> openers;
        for (std::size_t i = 0; i < failures.size(); ++i) {
            // The index is copied because the loop changes it while threads run; the rest is
            // captured by reference and outlives them through the joins below.
            openers.emplace_back([&, i] {
                auto conn = open_queue_db(*ctx);
                if (!conn.ok()) failures[i] = conn.error().full_message();
            });
        }
        // All threads are joined before the results are read, and before an ASSERT can leave the
        // function: destroying a thread that was not joined ends the program.
        for (auto& opener : openers) opener.join();
        for (const auto& failure : failures) ASSERT_EQ(failure, "") << "round " << round;
    }
}

TEST(OpenQueueDb, MissingFolderFailsToOpen) {
    TempFolder dir;
    // The context is made by hand because init_database would create the folder. Opening a queue
    // must not do so, as the last check shows.
    AppContext ctx{config_in(dir.path()), dir / "nowhere" / "pelmarin.db"};
    auto conn = open_queue_db(ctx);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error().outermost_message(), "failed to open database " + ctx.db_path.string());
    EXPECT_NE(conn.error().find_cause(ErrorKind::Database), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST(OpenQueueDb, ForeignKeysAreEnforcedOnEveryConnection) {
    TempFolder dir;
    auto ctx = init_database(config_in(dir.path()));
    ASSERT_TRUE(ctx.ok());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // SQLite keeps the foreign-key setting per connection, not in the file, so both ways of
        // opening have to turn it on themselves.
        auto conn = round == 0 ? open_queue_db(*ctx) : open_read_write(ctx->db_path);
        ASSERT_TRUE(conn.ok());
        EXPECT_EQ(query_rows(*conn, "PRAGMA foreign_keys")[0][0], "1");
        QueueRepository repo(*conn);
        auto inserted = repo.insert_item(new_queue_item("no-such-batch", "default", "/in/a.md"));
        ASSERT_FALSE(inserted.ok());
        EXPECT_EQ(inserted.error().full_message(), "FOREIGN KEY constraint failed");
        // Extended result codes are on: the code names the foreign-key case itself.
        EXPECT_EQ(inserted.error().root().code, SQLITE_CONSTRAINT_FOREIGNKEY);
        EXPECT_EQ(query_rows(*conn, "SELECT COUNT(*) FROM items")[0][0], "0");
    }
}

TEST(OpenQueueStep, ConnectionsToTwoDatabasesInTurnEachReachTheirOwnFile) {
    TempFolder first_dir;
    TempFolder second_dir;
    auto first = init_database(config_in(first_dir.path()));
    auto second = init_database(config_in(second_dir.path()));
    ASSERT_TRUE(first.ok() && second.ok());
    // The order goes back and forth between the databases and ends with two writes to the second
    // one. A connection used for the wrong file would move a letter from one result to the other.
    const std::vector<std::pair<const AppContext*, std::string>> writes = {
        {&*first, "a"}, {&*second, "b"}, {&*first, "c"}, {&*second, "d"}, {&*second, "e"}};
    for (const auto& [ctx, id] : writes) {
        auto conn = open_queue_step(*ctx);
        ASSERT_TRUE(conn.ok()) << conn.error().full_message();
        QueueRepository repo(*conn);
        Batch batch = new_batch("cli", "default", 0);
        batch.batch_id = id;
        ASSERT_TRUE(repo.insert_batch(batch).ok());
    }
    // Reads through open_read_write and not the function under test. The sorted ids are joined
    // into one text, so a, c and nothing else gives "ac".
    auto ids = [](const AppContext& ctx) {
        auto conn = open_read_write(ctx.db_path);
        std::string joined;
        for (const auto& row : query_rows(*conn, "SELECT batch_id FROM batches ORDER BY batch_id")) joined += row[0];
        return joined;
    };
    EXPECT_EQ(ids(*first), "ac");
    EXPECT_EQ(ids(*second), "bde");
}

// An import queues its batch in one transaction of a few thousand pages, then processes it on
// other connections that rewrite most of those pages: with a connection holding the log over
// the whole run, neither the queueing's commit nor its connection's close copies them into the
// database on their own; the last close of the run does, and nothing is lost.
TEST(OpenLogHolder, PagesCommittedWhileItIsOpenWaitForTheRunsOwnCheckpoint) {
    TempFolder dir;
    auto ctx = init_database(config_in(dir.path()));
    ASSERT_TRUE(ctx.ok());
    // SQLite keeps the log next to the database, under the same name with "-wal" added.
    const auto log_path = std::filesystem::path(ctx->db_path.string() + "-wal");
    std::uintmax_t size_before = 0;
    {
        // Opened before the writer and closed after it. SQLite copies the log into the database
        // when the last connection closes, so with this one open the writer's close is not the
        // last.
        auto holder = open_log_holder(*ctx);
        ASSERT_TRUE(holder.ok()) << holder.error().full_message();
        // Measured with the holder already open, so that anything its opening writes is not taken
        // for a checkpoint.
        size_before = std::filesystem::file_size(ctx->db_path);
        {
            auto writer = open_queue_db(*ctx);
            // Two blobs of 600 bytes do not fit on a page of 1024, so the rows fill about 3,000
            // pages, or 3 MB. That is well past SQLite's default of 1,000 pages and past the
            // 2,000,000 bytes checked below, yet far under the 64 MiB set for queue connections.
            ASSERT_TRUE(writer.ok());
            // 3,000 rows of 600 bytes: more pages than SQLite's default checkpoint interval.
            ASSERT_TRUE(writer->execute("BEGIN; CREATE TABLE filler(b BLOB);"
                                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                        "INSERT INTO filler SELECT randomblob(600) FROM n; COMMIT;")
                            .ok());
            EXPECT_EQ(std::filesystem::file_size(ctx->db_path), size_before) << "the commit checkpointed";
        }
        EXPECT_EQ(std::filesystem::file_size(ctx->db_path), size_before) << "the writer's close checkpointed";
        EXPECT_GT(std::filesystem::file_size(log_path), 2'000'000u);
    }
    // The holder's close was the last one: the pages are now in the database file and the log is
    // gone.
    EXPECT_GT(std::filesystem::file_size(ctx->db_path), size_before + 2'000'000u);
    EXPECT_FALSE(std::filesystem::exists(log_path));
    auto reader = open_queue_db(*ctx);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(query_rows(*reader, "SELECT COUNT(*) FROM filler")[0][0], "3000");
}

TEST(OpenQueueDb, WaitsUpToFiveSecondsForALock) {
    TempFolder dir;
    auto ctx = init_database(config_in(dir.path()));
    ASSERT_TRUE(ctx.ok());
    auto conn = open_queue_db(*ctx);
    ASSERT_TRUE(conn.ok());
    // SQLite gives the timeout in milliseconds. Reading the setting back avoids a test that really
    // waits for five seconds.
    EXPECT_EQ(query_rows(*conn, "PRAGMA busy_timeout")[0][0], "5000");
}

}  // namespace
}  // namespace pelmarin

namespace pelmarin {
namespace {

TEST(LoadAppContextIn, EmptyFolderGetsConfigAndMigratedDatabase) {
    TempFolder dir;
    auto ctx = load_app_context_in(dir.path());
    ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "config.toml"));
    EXPECT_EQ(ctx->config.app_data_dir, dir.path());
    EXPECT_EQ(ctx->db_path, dir / "data" / "pelmarin.db");
    auto conn = open_read_write(ctx->db_path);
    ASSERT_TRUE(conn.ok());
    EXPECT_EQ(query_rows(*conn, "SELECT version FROM schema_migrations ORDER BY version").size(), 7u);

    // The second load reads the config.toml that the first one wrote, so equal configurations show
    // that the defaults survive being written and parsed.
    auto again = load_app_context_in(dir.path());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->config, ctx->config);
}

TEST(LoadAppContextIn, DatabaseGoesUnderTheConfiguredFolder) {
    TempFolder dir;
    TempFolder elsewhere;
    // The configuration lies in one folder and names another as its data folder, which separates
    // the place it is read from and the place the database goes.
    auto text = serialize_app_config(default_app_config(elsewhere.path()));
    ASSERT_TRUE(text.ok());
    write_bytes(dir / "config.toml", *text);

    auto ctx = load_app_context_in(dir.path());
    ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
    EXPECT_EQ(ctx->db_path, elsewhere / "data" / "pelmarin.db");
    EXPECT_TRUE(std::filesystem::is_regular_file(ctx->db_path));
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

TEST(LoadAppContextIn, BrokenConfigIsNotReplacedAndNoDatabaseIsMade) {
    TempFolder dir;
    // The array is never closed, so the text cannot be parsed.
    write_bytes(dir / "config.toml", "app_data_dir = [");
    auto ctx = load_app_context_in(dir.path());
    ASSERT_FALSE(ctx.ok());
    EXPECT_EQ(ctx.error().outermost_message(), "failed to load or initialize config in " + dir.path().string());
    EXPECT_EQ(ctx.error().contexts().at(1), "failed to parse " + (dir / "config.toml").string());
    EXPECT_EQ(read_bytes(dir / "config.toml"), "app_data_dir = [");
    // No data folder beside the file means that the configuration is read before anything is made
    // for the database.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.toml"});
}

}  // namespace
}  // namespace pelmarin

namespace pelmarin {
namespace {

// Sets PELMARIN_APP_DATA_DIR for one test and puts the old value back.
class DefaultDirFromEnvironment : public ::testing::Test {
protected:
    void SetUp() override { saved_ = platform::get_env("PELMARIN_APP_DATA_DIR"); }
    // GoogleTest runs this after a failed ASSERT as well, so the changed variable does not reach
    // later tests in the same process.
    void TearDown() override { platform::set_env_var("PELMARIN_APP_DATA_DIR", saved_); }
    std::optional<std::string> saved_;
};

TEST_F(DefaultDirFromEnvironment, NoDirectoryGivenUsesTheDefault) {
    TempFolder dir;
    // Points the default at a temporary folder, which also keeps the test away from the real data
    // of whoever runs it.
    platform::set_env_var("PELMARIN_APP_DATA_DIR", dir.path().string());
    auto ctx = load_app_context(std::nullopt);
    ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
    EXPECT_EQ(ctx->db_path, dir / "data" / "pelmarin.db");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "config.toml"));

    // The folder now holds a broken configuration. With no directory given, the message does not
    // name one, unlike that of load_app_context_in.
    write_bytes(dir / "config.toml", "app_data_dir = [");
    auto broken = load_app_context(std::nullopt);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().outermost_message(), "failed to load or initialize config");

    TempFolder given;
    // The variable still points at the folder with the broken file, so this load can succeed only
    // if the given path takes precedence.
    auto explicit_dir = load_app_context(given.path());
    ASSERT_TRUE(explicit_dir.ok()) << explicit_dir.error().full_message();
    EXPECT_EQ(explicit_dir->db_path, given / "data" / "pelmarin.db");
}

}  // namespace
}  // namespace pelmarin
