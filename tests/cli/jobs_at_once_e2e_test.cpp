// Two retries, or two undos, of one batch run at the same time by the built program (and the
// settings screen's undo against the program's): each item changes once, and its event, its
// count and the batch's completion belong to the one that changed it.
#include <gtest/gtest.h>

#include <regex>

#include "cli/command_test_support.hpp"
#include "cli/undo_batch.hpp"
#include "db/db_test_support.hpp"
#include "platform/background_process.hpp"

namespace pelmarin::testing {
namespace {

// The number that the pattern's group finds in the text, or 0 when it finds none.
long long count_in(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) return 0;
    return std::stoll(match[1]);
}

long long scalar(AppFolder& app, const std::string& sql) {
    SqliteConnection conn = app.connect();
    return std::stoll(query_rows(conn, sql).at(0).at(0));
}

// `count` imported items of the batch, as add_stored_item makes them, in one transaction: a
// connection and a flush per item would make the setting up slower than the runs it sets up.
void add_stored_items(AppFolder& app, const std::string& batch_id, int count) {
    SqliteConnection conn = app.connect();
    QueueRepository repo(conn);
    auto transaction = SqliteTransaction::begin(conn);
    ASSERT_TRUE(transaction.ok());
    for (int i = 0; i < count; ++i) {
        const std::string content = "note " + std::to_string(i);
        const fs::path stored = app.vault() / ("n" + std::to_string(i) + ".txt");
        write_file(stored, content);
        QueueItem item = new_queue_item(batch_id, "default", app.path() / "source" / stored.filename());
        ASSERT_TRUE(repo.insert_item(item).ok());
        const std::string hash = sha256_text(content);
        ASSERT_TRUE(repo.set_item_hash(item.item_id, hash, static_cast<int64_t>(content.size())).ok());
        ASSERT_TRUE(repo.mark_item_success(item.item_id, stored.string(), hash).ok());
        ASSERT_TRUE(repo.insert_manifest_record(new_manifest_record(item.item_id, "default", item.source_path,
                                                                    stored.string(), item.source_name, item.file_ext,
                                                                    static_cast<int64_t>(content.size()), hash))
                        .ok());
    }
    ASSERT_TRUE(transaction->commit().ok());
}

struct Finished {
    int exit_code;
    std::string output;
};

// Starts the commands at once and waits for all of them.
std::vector<Finished> run_at_once(AppFolder& app, const std::vector<std::vector<std::string>>& commands) {
    std::vector<platform::BackgroundProcess> running;
    std::vector<fs::path> outputs;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::vector<std::string> argv{std::string(PELMARIN_BINARY_DIR) + "/pelmarin", "--app-data-dir",
                                      app.path().string()};
        argv.insert(argv.end(), commands[i].begin(), commands[i].end());
        outputs.push_back(app.path() / ("run-" + std::to_string(i) + ".out"));
        auto started = platform::BackgroundProcess::start(argv, {{"PELMARIN_LOG", std::string()}}, outputs.back());
        EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().full_message());
        if (started.ok()) running.push_back(std::move(started).value());
    }
    std::vector<Finished> finished;
    for (std::size_t i = 0; i < running.size(); ++i) {
        const int code = running[i].wait();
        finished.push_back({code, read_file(outputs[i])});
        fs::remove(outputs[i]);
    }
    return finished;
}

TEST(JobsAtOnce, TwoRetriesOfOneBatchQueueEachItemOnce) {
    AppFolder app;
    const std::string batch = app.add_batch("failed");
    constexpr int kItems = 200;
    {
        SqliteConnection conn = app.connect();
        QueueRepository repo(conn);
        auto transaction = SqliteTransaction::begin(conn);
        ASSERT_TRUE(transaction.ok());
        for (int i = 0; i < kItems; ++i) {
            QueueItem item = new_queue_item(batch, "default", app.path() / "source" / "file.txt");
            item.status = "failed";
            ASSERT_TRUE(repo.insert_item(item).ok());
        }
        ASSERT_TRUE(transaction->commit().ok());
    }
    // Several rounds, so that the two overlap whatever the machine's timing.
    constexpr int kRounds = 5;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        const auto runs = run_at_once(app, {{"jobs", "retry", batch}, {"jobs", "retry", batch}});
        long long retried = 0;
        for (const Finished& run : runs) {
            EXPECT_EQ(run.exit_code, 0) << run.output;
            retried += count_in(run.output, "Retried items: (\\d+)");
        }
        EXPECT_EQ(retried, kItems);
        EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM events WHERE event_type = 'item.retry_queued'"),
                  static_cast<long long>(kItems) * round);
        SqliteConnection conn = app.connect();
        ASSERT_TRUE(conn.execute("UPDATE items SET status = 'failed', error_code = 'E_HASH_FAILED'").ok());
        ASSERT_TRUE(conn.execute("UPDATE batches SET status = 'failed'").ok());
    }
}

TEST(JobsAtOnce, TwoUndosOfOneBatchUndoEachItemOnceAndCompleteTheBatchOnce) {
    AppFolder app;
    const std::string batch = app.add_batch("success");
    constexpr int kItems = 300;
    add_stored_items(app, batch, kItems);

    const auto runs = run_at_once(app, {{"jobs", "undo", batch}, {"jobs", "undo", batch}});

    long long deleted = 0;
    for (const Finished& run : runs) {
        // The one that finds the batch undone already says so; both succeed.
        EXPECT_EQ(run.exit_code, 0) << run.output;
        deleted += count_in(run.output, "Undo complete: (\\d+) deleted, 0 skipped\\.");
    }
    EXPECT_EQ(deleted, kItems);
    EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM events WHERE event_type = 'item.undone'"), kItems);
    EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM events WHERE event_type = 'batch.undo_completed'"), 1);
    EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM items WHERE status = 'undone'"), kItems);
    EXPECT_EQ(app.batch_status(batch), "undone");
    EXPECT_TRUE(fs::is_empty(app.vault()));
}

// The settings screen's undo and the command line's, of one batch at once: a copy the other one
// removed between this one's look and its removal is missing, not a failure of the undo.
TEST(JobsAtOnce, TheSettingsScreensUndoRacingTheCommandLinesCountsVanishedCopiesAsMissing) {
    constexpr int kItems = 200;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        AppFolder app;
        const std::string batch = app.add_batch("success");
        add_stored_items(app, batch, kItems);
        std::vector<std::string> argv{std::string(PELMARIN_BINARY_DIR) + "/pelmarin", "--app-data-dir",
                                      app.path().string(), "jobs", "undo", batch};
        auto command_line = platform::BackgroundProcess::start(argv, {{"PELMARIN_LOG", std::string()}},
                                                               app.path() / "undo.out");
        ASSERT_TRUE(command_line.ok());
        const Result<std::string> screen = cli::undo_batch(app.path().string(), batch);
        EXPECT_EQ(command_line->wait(), 0) << read_file(app.path() / "undo.out");

        ASSERT_TRUE(screen.ok()) << screen.error().full_message();
        const long long deleted = count_in(read_file(app.path() / "undo.out"), "Undo complete: (\\d+) deleted") +
                                  count_in(*screen, "Undo complete: (\\d+) deleted");
        EXPECT_EQ(deleted, kItems) << *screen;
        EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM items WHERE status = 'undone'"), kItems);
        EXPECT_EQ(app.batch_status(batch), "undone");
        EXPECT_TRUE(fs::is_empty(app.vault()));
    }
}

}  // namespace
}  // namespace pelmarin::testing
