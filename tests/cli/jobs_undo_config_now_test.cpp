// `jobs undo` run by the built program after the configuration or the disk changed under a
// batch's copies: a target renamed or set anew over the same folder, a root moved away.
#include <gtest/gtest.h>

#include <string>

#include "cli/command_test_support.hpp"
#include "common/terminal_text.hpp"
#include "db/db_test_support.hpp"

namespace pelmarin::testing {
namespace {

// The batch id that `import` prints on its first line.
std::string queued_batch(const platform::ProcessOutput& run) {
    const std::string prefix = "Queued batch: ";
    EXPECT_EQ(run.out.rfind(prefix, 0), 0u) << run.out << run.err;
    return run.out.substr(prefix.size(), run.out.find('\n') - prefix.size());
}

// The one "success" item of the batch.
QueueItem stored_item(AppFolder& app, const std::string& batch) {
    SqliteConnection conn = app.connect();
    QueueRepository repo(conn);
    Result<std::vector<QueueItem>> items = repo.items_of_batch(batch);
    EXPECT_TRUE(items.ok());
    EXPECT_EQ(items.ok() ? items->size() : 0u, 1u);
    return items.ok() && !items->empty() ? items->front() : QueueItem{};
}

// Every row of the tables an undo writes to, so that a run that must change nothing can be
// compared with what was there before.
std::vector<std::vector<std::string>> undo_rows(AppFolder& app) {
    SqliteConnection conn = app.connect();
    std::vector<std::vector<std::string>> rows;
    for (const char* sql : {"SELECT item_id, status, updated_at FROM items ORDER BY item_id",
                            "SELECT record_id, item_id FROM manifest_records ORDER BY record_id",
                            "SELECT event_id, event_type FROM events ORDER BY event_id",
                            "SELECT batch_id, status, updated_at FROM batches ORDER BY batch_id"}) {
        for (std::vector<std::string>& row : query_rows(conn, sql)) rows.push_back(std::move(row));
    }
    return rows;
}

int64_t records_of_item(AppFolder& app, const std::string& item_id) {
    SqliteConnection conn = app.connect();
    QueueRepository repo(conn);
    Result<std::vector<ManifestMatch>> records = repo.manifest_records_of_item(item_id);
    EXPECT_TRUE(records.ok());
    return records.ok() ? static_cast<int64_t>(records->size()) : -1;
}

// A target's id changes when it is renamed or set anew; its copies still lie in its folder, and
// undo takes them back as it would have before.
TEST(JobsUndoAfterTheTargetChanged, CopiesInTheSameFolderAreUndone) {
    struct Case {
        const char* what;
        std::vector<std::string> change;  // the vault folder's path is appended where it is empty
    } cases[] = {
        {"targets rename", {"targets", "rename", "default", "Main"}},
        {"config set-target", {"config", "set-target", "", "--name", "Main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFolder app;
        // Named directly: a folder walk takes nothing from inside the app-data folder.
        write_file(app.path() / "in" / "a.md", "# A\n");
        const std::string batch =
            queued_batch(app.run({"import", "--process", (app.path() / "in" / "a.md").string()}));
        const QueueItem item = stored_item(app, batch);
        ASSERT_EQ(item.status, "success");
        const fs::path stored = item.stored_path.value();
        ASSERT_TRUE(fs::exists(stored));
        std::vector<std::string> change = c.change;
        for (std::string& arg : change)
            if (arg.empty()) arg = app.vault().string();
        const platform::ProcessOutput changed = app.run(change);
        ASSERT_EQ(changed.exit_code, 0) << changed.out << changed.err;

        const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "Undo complete: 1 deleted, 0 skipped.\n");
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(fs::exists(stored));
        EXPECT_EQ(app.item(batch, item.item_id).status, "undone");
        EXPECT_EQ(records_of_item(app, item.item_id), 0);
        EXPECT_EQ(app.batch_status(batch), "undone");
    }
}

// With the root gone, a copy that is missing cannot be told from one out of reach: the undo ends
// before it changes anything, and once the folder is back it undoes the batch as usual. The
// root's name holds a control character, which the error shows escaped.
TEST(JobsUndoWithTheRootGone, NothingChangesUntilTheRootIsBack) {
    AppFolder app;
    const fs::path root = app.path() / "v\x1b[31m";
    fs::create_directories(root);
    ASSERT_EQ(app.run({"targets", "add", "v", root.string()}).exit_code, 0);
    write_file(app.path() / "in" / "a.txt", "alpha");
    write_file(app.path() / "in" / "b.txt", "beta");
    const std::string batch = queued_batch(app.run({"import", "--process", "--target", "v",
                                                    (app.path() / "in" / "a.txt").string(),
                                                    (app.path() / "in" / "b.txt").string()}));
    ASSERT_EQ(app.batch_status(batch), "success");
    std::vector<fs::path> stored;  // below the root
    {
        SqliteConnection conn = app.connect();
        const std::vector<QueueItem> items = QueueRepository(conn).items_of_batch(batch).value();
        for (const QueueItem& item : items) stored.push_back(fs::path(item.stored_path.value()).lexically_relative(root));
    }
    ASSERT_EQ(stored.size(), 2u);
    const fs::path away = app.path() / "away";
    fs::rename(root, away);
    const auto before = undo_rows(app);

    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        std::vector<std::string> args{"jobs", "undo", batch};
        if (force) args.push_back("--force");
        const platform::ProcessOutput run = app.run(args);

        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "ERROR [1]: target root not found: " + terminal_text(root.string()) + "\n");
        EXPECT_EQ(undo_rows(app), before);
        EXPECT_EQ(app.batch_status(batch), "success");
        EXPECT_EQ(app.manifest_count("v"), 2);
        for (const fs::path& copy : stored) EXPECT_TRUE(fs::is_regular_file(away / copy)) << copy;
    }

    fs::rename(away, root);
    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "Undo complete: 2 deleted, 0 skipped.\n");
    for (const fs::path& copy : stored) EXPECT_FALSE(fs::exists(root / copy)) << copy;
    EXPECT_EQ(app.manifest_count("v"), 0);
    EXPECT_EQ(app.batch_status(batch), "undone");
}

// A copy outside every target is judged against its own target's root: when that root is gone
// too, the undo ends the same way, naming it.
TEST(JobsUndoWithTheRootGone, TheItemsOwnRootIsCheckedWhenNoRootHoldsTheCopy) {
    AppFolder app;
    const std::string batch = app.add_batch("success");
    const QueueItem item = app.add_stored_item(batch, app.vault() / "a.txt", "alpha");
    const fs::path nowhere = app.path() / "not-there";
    app.edit_config([&](AppConfig& config) { config.targets[0].root_path = nowhere; });
    const auto before = undo_rows(app);

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "ERROR [1]: target root not found: " + nowhere.string() + "\n");
    EXPECT_EQ(undo_rows(app), before);
    EXPECT_EQ(app.item(batch, item.item_id).status, "success");
    EXPECT_EQ(app.manifest_count(), 1);
    EXPECT_EQ(app.batch_status(batch), "success");
    EXPECT_EQ(read_file(app.vault() / "a.txt"), "alpha");
}

// A copy that cannot be read is named in the error, and its item and record stay.
TEST(JobsUndoOfAnUnreadableCopy, TheErrorNamesTheCopy) {
    AppFolder app;
    const std::string batch = app.add_batch("success");
    const fs::path note = app.vault() / "bad.md";
    const QueueItem item = app.add_stored_item(batch, note, "---\na: 1\n---\n\xff\xfe body\n");
    // Without a stored hash a note is read as text, to compare it without its frontmatter.
    SqliteConnection conn = app.connect();
    ASSERT_TRUE(conn.execute("UPDATE items SET stored_sha256 = NULL").ok());

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "ERROR [1]: failed to read " + note.string() + ": stream did not contain valid UTF-8\n");
    EXPECT_EQ(app.item(batch, item.item_id).status, "success");
    EXPECT_EQ(app.manifest_count(), 1);
    EXPECT_TRUE(fs::exists(note));
}

}  // namespace
}  // namespace pelmarin::testing
