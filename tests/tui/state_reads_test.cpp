/*
 * Tests how the settings screen's state is filled from the queue database and from the service
 * ports. Each test builds an app over a temporary folder, creates a database there if it needs
 * one, calls a reload or refresh and inspects the fields of the app. Failures never come back as
 * return values here: they show up as text in the status fields. The order matters, as the
 * database must be in place before the reload.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "db/app_context.hpp"
#include "queue/repository/queue_repository.hpp"
#include "support/temp_folder.hpp"
#include "tui/state_reads.hpp"

namespace pelmarin::tui {
namespace {

class StateReads : public ::testing::Test {
protected:
    // This subfolder does not exist at first, so a test that skips make_database sees a missing
    // database.
    std::filesystem::path app_data() const { return folder_.path() / "app"; }

    TuiApp app_over_folder() {
        AppConfig config;
        config.app_data_dir = app_data();
        return make_tui_app(std::move(config));
    }

    // A database holding `count` batches, the k-th created k minutes after the first.
    void make_database(int count) {
        // The ASSERT macros below return from the function they stand in, which is why this helper
        // returns void.
        AppConfig config;
        config.app_data_dir = app_data();
        auto ctx = init_database(std::move(config));
        ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
        auto conn = open_queue_db(*ctx);
        ASSERT_TRUE(conn.ok());
        QueueRepository repo(*conn);
        // A test may call this several times on the same folder. Without the delete, batches of
        // earlier calls would remain, spoiling the counts and repeating the same ids.
        ASSERT_TRUE(conn->execute("DELETE FROM batches").ok());
        const UtcTime start = *parse_time("2025-01-01T00:00:00+00:00");
        for (int k = 0; k < count; ++k) {
            Batch b = new_batch("cli", "notes", 1);
            // Starting at 1000 keeps the ids equally long, and the number tells the age:
            // batch-1000 is the oldest.
            b.batch_id = "batch-" + std::to_string(1000 + k);
            b.created_at = start + std::chrono::minutes(k);
            b.updated_at = b.created_at;
            ASSERT_TRUE(repo.insert_batch(b).ok());
        }
    }

    testing::TempFolder folder_;
};

// A failed read keeps the old job list on screen but closes the open detail view and drops its
// items.
TEST_F(StateReads, MissingDatabaseKeepsTheJobsAndShowsTheSqliteMessage) {
    TuiApp app = app_over_folder();
    app.jobs.resize(2);
    app.detail_batch_id = "x";
    app.job_items.resize(1);
    reload_jobs(app);
    EXPECT_EQ(app.status_message, "DB error: unable to open database file");
    EXPECT_EQ(app.jobs.size(), 2u);
    EXPECT_FALSE(app.detail_batch_id);
    EXPECT_TRUE(app.job_items.empty());
    // A read never creates the database.
    EXPECT_FALSE(std::filesystem::exists(app_data() / "data" / "pelmarin.db"));
}

// The file exists but has no SQLite header, so the error differs from that of a missing file. The
// first check tests for a prefix, the second for SQLite's own wording.
TEST_F(StateReads, DamagedDatabaseIsAStatusNotAFailure) {
    std::filesystem::create_directories(app_data() / "data");
    testing::write_bytes(app_data() / "data" / "pelmarin.db", std::string(4096, 'x'));
    TuiApp app = app_over_folder();
    reload_jobs(app);
    EXPECT_EQ(app.status_message.rfind("DB error: ", 0), 0u) << app.status_message;
    EXPECT_NE(app.status_message.find("not a database"), std::string::npos) << app.status_message;
}

// Of k = 0 to 54 the newest fifty are 54 down to 5, hence batch-1054 first and batch-1005 last. A
// successful reload leaves an earlier status alone.
TEST_F(StateReads, ListsTheNewestFiftyNewestFirstAndKeepsTheStatus) {
    make_database(55);
    TuiApp app = app_over_folder();
    app.status_message = "Configuration saved.";
    reload_jobs(app);
    EXPECT_EQ(app.status_message, "Configuration saved.");
    ASSERT_EQ(app.jobs.size(), 50u);
    EXPECT_EQ(app.jobs.front().batch_id, "batch-1054");
    EXPECT_EQ(app.jobs.back().batch_id, "batch-1005");
}

TEST_F(StateReads, ReadsADatabaseNotYetInWalMode) {
    make_database(2);
    {
        // The inner block closes this connection before the reload, so the app meets a database at
        // rest in the older journal mode.
        auto conn = SqliteConnection::open(app_data() / "data" / "pelmarin.db", SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(conn->execute("PRAGMA journal_mode=DELETE").ok());
    }
    TuiApp app = app_over_folder();
    reload_jobs(app);
    EXPECT_EQ(app.status_message, "");
    EXPECT_EQ(app.jobs.size(), 2u);
}

// The selection is an index into the list of the current tab. With 4 batches the last index is 3,
// so 9 becomes 3; with 12 batches 9 is still valid. The other tabs do not measure it against the
// jobs.
TEST_F(StateReads, ReloadClampsTheSelectionToTheNewList) {
    struct Case {
        TuiTab tab;
        int batches;
        std::size_t selected_before;
        std::size_t selected_after;
    };
    const std::vector<Case> cases = {
        {TuiTab::jobs, 4, 9, 3},
        {TuiTab::jobs, 12, 9, 9},
        {TuiTab::jobs, 0, 9, 9},      // an empty list leaves it
        {TuiTab::targets, 4, 9, 9},   // no targets: unchanged
        {TuiTab::service, 4, 9, 9},
    };
    for (const auto& c : cases) {
        make_database(c.batches);
        TuiApp app = app_over_folder();
        app.tab = c.tab;
        app.selected = c.selected_before;
        reload_jobs(app);
        EXPECT_EQ(app.selected, c.selected_after) << static_cast<int>(c.tab) << " " << c.batches;
    }
}

// The service state has a field of its own, so refreshing it does not overwrite the status
// message.
TEST_F(StateReads, ServiceStateAndExplorerMenuComeFromThePorts) {
    TuiApp app = app_over_folder();
    app.status_message = "kept";
    TuiPorts ports;
    ports.query_service_status = [] { return Result<std::string>(std::string("start_pending")); };
    ports.explorer_menu_installed = [] { return true; };
    refresh_service_state(app, ports);
    EXPECT_EQ(app.service_status, "start_pending");
    EXPECT_TRUE(app.explorer_menu_installed);
    EXPECT_EQ(app.status_message, "kept");

    // For an error chain just the outermost context is shown, so "inner cause" does not appear.
    // The second refresh also proves that earlier values are replaced.
    ports.query_service_status = [] {
        return Result<std::string>(ErrorChain::message("inner cause").context("failed to open service manager"));
    };
    ports.explorer_menu_installed = [] { return false; };
    refresh_service_state(app, ports);
    EXPECT_EQ(app.service_status, "error: failed to open service manager");
    EXPECT_FALSE(app.explorer_menu_installed);
}

}  // namespace
}  // namespace pelmarin::tui
