// Undo of copies stored by real imports, judged on the folders the system reaches (a root spelled
// through a link and "..", two targets on one folder), and undo while other processes act on the
// same batch or paths: an import storing the same files again, a second undo with --force, an
// import killed half-way. Every run is the built program on real folders.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "cli/command_test_support.hpp"
#include "db/db_test_support.hpp"
#include "platform/background_process.hpp"

namespace pelmarin::testing {
namespace {

using namespace std::chrono_literals;

bool make_fifo_at(const fs::path& path) {
    auto run = platform::run_process_capture({"/usr/bin/mkfifo", path.string()});
    return run.ok() && run->exit_code == 0;
}

class UndoBesideOthers : public ::testing::Test {
protected:
    fs::path base() const { return app.path() / "w"; }

    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        SqliteConnection conn = app.connect();
        return query_rows(conn, sql);
    }

    std::string completions(const std::string& batch) {
        return rows("SELECT COUNT(*) FROM events WHERE entity_id = '" + batch +
                    "' AND event_type = 'batch.undo_completed'")
            .at(0)
            .at(0);
    }

    std::string newest_batch() { return rows("SELECT batch_id FROM batches ORDER BY rowid DESC LIMIT 1").at(0).at(0); }

    // The batch's items as (status, stored_path), in the order they were queued.
    std::vector<std::vector<std::string>> items_of(const std::string& batch) {
        return rows("SELECT item_id, status, stored_path, source_path FROM items WHERE batch_id = '" + batch +
                    "' ORDER BY rowid");
    }

    std::string import_into(const std::string& target, const std::vector<fs::path>& files) {
        std::vector<std::string> args{"import", "--process", "--target", target};
        for (const fs::path& file : files) args.push_back(file.string());
        const platform::ProcessOutput run = app.run(args);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        return newest_batch();
    }

    fs::path source(const std::string& name, const std::string& content) {
        const fs::path file = app.path() / "in" / name;
        fs::create_directories(file.parent_path());
        write_file(file, content);
        return file;
    }

    platform::BackgroundProcess start(const std::vector<std::string>& args, const fs::path& output,
                                      std::vector<platform::EnvChange> env = {}) {
        std::vector<std::string> argv{std::string(PELMARIN_BINARY_DIR) + "/pelmarin", "--app-data-dir",
                                      app.path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back({"PELMARIN_LOG", std::string()});
        auto started = platform::BackgroundProcess::start(argv, env, output);
        EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().full_message());
        return std::move(started).value();
    }

    AppFolder app;
};

// A root spelled through a link and "..": the import stores where the system's walk leads (the
// parent of the link's target), and undo removes that copy, not a file where the text with its
// ".." edited away would lead.
TEST_F(UndoBesideOthers, RootThroughALinkAndDotDotIsTheFolderTheImportWroteTo) {
    fs::create_directories(base() / "real" / "sub");
    fs::create_directory_symlink(base() / "real" / "sub", base() / "lnk");
    const std::string root = (base() / "lnk" / ".." / "v").string();
    ASSERT_EQ(app.run({"targets", "add", "odd", root}).exit_code, 0);
    const std::string batch = import_into("odd", {source("a.txt", "alpha")});
    const std::string stored = items_of(batch).at(0).at(2);
    ASSERT_EQ(stored.rfind(root + "/", 0), 0u) << stored;
    const fs::path below = stored.substr(root.size() + 1);
    ASSERT_TRUE(fs::exists(base() / "real" / "v" / below));
    // The same content where the text would lead with its ".." edited away.
    fs::create_directories((base() / "v" / below).parent_path());
    write_file(base() / "v" / below, "alpha");

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Undo complete: 1 deleted, 0 skipped.\n");
    EXPECT_FALSE(fs::exists(base() / "real" / "v" / below));
    EXPECT_EQ(read_file(base() / "v" / below), "alpha");
    EXPECT_EQ(items_of(batch).at(0).at(1), "undone");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM manifest_records").at(0).at(0), "0");
}

// Two targets whose roots reach one folder are one folder: a copy that the second stored where
// the first's copy was (deleted by the user) belongs to the second, and undo of the first keeps it.
TEST_F(UndoBesideOthers, TwoTargetsOnOneFolderKeepTheLaterImportsCopy) {
    fs::create_directories(base() / "V");
    fs::create_directories(base() / "x");
    fs::create_directory_symlink(base() / "x", base() / "lnk");
    ASSERT_EQ(app.run({"targets", "add", "A", (base() / "V").string()}).exit_code, 0);
    ASSERT_EQ(app.run({"targets", "add", "B", (base() / "lnk" / ".." / "V").string()}).exit_code, 0);
    const fs::path file = source("f.txt", "same bytes");
    const std::string first = import_into("A", {file});
    const std::string stored = items_of(first).at(0).at(2);
    fs::remove(stored);
    const std::string second = import_into("B", {file});
    ASSERT_NE(items_of(second).at(0).at(2), stored);  // the same file, spelled through the other root
    ASSERT_TRUE(fs::exists(stored));

    const platform::ProcessOutput run = app.run({"jobs", "undo", first});

    EXPECT_EQ(run.exit_code, 6) << run.err;
    EXPECT_EQ(run.err, "WARN: File '" + stored + "' skipped during undo - a later import stored a file at the same path.\n");
    EXPECT_EQ(read_file(stored), "same bytes");
    EXPECT_EQ(items_of(first).at(0).at(1), "undo_skipped_modified");
    EXPECT_EQ(items_of(second).at(0).at(1), "success");
}

// While undo takes back 5,000 copies, the user deletes the last 50 and imports them again: the
// new copies belong to the new batch and all stay, and its items still hold.
TEST_F(UndoBesideOthers, CopiesImportedAgainDuringTheUndoStay) {
    constexpr int kCopies = 5000;
    constexpr int kAgain = 50;
    // Where the import stores such a file, learnt from one real import (then taken back); the
    // batch's copies are put there as the import would, faster than 5,000 real imports.
    const std::string probe = import_into("default", {source("probe.txt", "probe")});
    const fs::path folder = fs::path(items_of(probe).at(0).at(2)).parent_path();
    ASSERT_EQ(app.run({"jobs", "undo", probe}).exit_code, 0);
    const std::string batch = app.add_batch("success");
    {
        SqliteConnection conn = app.connect();
        QueueRepository repo(conn);
        auto transaction = SqliteTransaction::begin(conn);
        ASSERT_TRUE(transaction.ok());
        for (int i = 0; i < kCopies; ++i) {
            const std::string name = "n" + std::to_string(i) + ".txt";
            const std::string content = "note " + std::to_string(i);
            const fs::path stored = folder / name;
            write_file(stored, content);
            QueueItem item = new_queue_item(batch, "default", source(name, content));
            ASSERT_TRUE(repo.insert_item(item).ok());
            const std::string hash = sha256_text(content);
            ASSERT_TRUE(repo.set_item_hash(item.item_id, hash, static_cast<int64_t>(content.size())).ok());
            ASSERT_TRUE(repo.mark_item_success(item.item_id, stored.string(), hash).ok());
            ASSERT_TRUE(repo.insert_manifest_record(new_manifest_record(item.item_id, "default", item.source_path,
                                                                        stored.string(), item.source_name,
                                                                        item.file_ext,
                                                                        static_cast<int64_t>(content.size()), hash))
                            .ok());
        }
        ASSERT_TRUE(transaction->commit().ok());
    }
    const auto imported = items_of(batch);
    ASSERT_EQ(imported.size(), static_cast<std::size_t>(kCopies));

    platform::BackgroundProcess undo = start({"jobs", "undo", batch}, app.path() / "undo.out");
    // Once the undo is under way, the last copies in its order are deleted and imported again.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (rows("SELECT COUNT(*) FROM items WHERE batch_id = '" + batch + "' AND status = 'undone'").at(0).at(0) ==
               "0" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    std::vector<fs::path> again;
    for (std::size_t i = imported.size() - kAgain; i < imported.size(); ++i) {
        fs::remove(imported[i].at(2));
        again.push_back(imported[i].at(3));
    }
    const std::string second = import_into("default", again);
    undo.wait();

    const auto stored_again = items_of(second);
    ASSERT_EQ(stored_again.size(), static_cast<std::size_t>(kAgain));
    for (const auto& item : stored_again) {
        EXPECT_EQ(item.at(1), "success");
        EXPECT_TRUE(fs::exists(item.at(2))) << item.at(2);
    }
    const platform::ProcessOutput audit = app.run({"vault", "audit"});
    EXPECT_EQ(audit.out.find("Missing files"), std::string::npos) << audit.out;
}

// `jobs undo` and `jobs undo --force` of one batch at once: whichever takes an item, its status
// says what happened to its file.
TEST_F(UndoBesideOthers, UndoAndForcedUndoAtOnceLeaveEachItemMatchingItsFile) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<fs::path> files;
        for (int i = 0; i < 200; ++i)
            files.push_back(source("r" + std::to_string(round) + "-" + std::to_string(i) + ".txt",
                                   "round " + std::to_string(round) + " file " + std::to_string(i)));
        const std::string batch = import_into("default", files);
        const auto imported = items_of(batch);
        for (std::size_t i = 0; i < imported.size(); i += 2) write_file(imported[i].at(2), "edited by the user");

        platform::BackgroundProcess plain = start({"jobs", "undo", batch}, app.path() / "plain.out");
        platform::BackgroundProcess forced = start({"jobs", "undo", batch, "--force"}, app.path() / "forced.out");
        plain.wait();
        forced.wait();

        for (const auto& item : items_of(batch)) {
            const bool present = fs::exists(item.at(2));
            if (item.at(1) == "undone")
                EXPECT_FALSE(present) << item.at(2);
            else if (item.at(1) == "undo_skipped_modified")
                EXPECT_TRUE(present) << item.at(2);
            else
                ADD_FAILURE() << item.at(2) << " left " << item.at(1);
        }
        EXPECT_EQ(completions(batch), "1");
    }
}

// Under --force undo removes a changed copy, but not a file of other content that an import
// running beside it is storing at the same path after the user deleted the copy: the import
// is held once its record is written, and the file put where its copy is going.
TEST_F(UndoBesideOthers, AForcedUndoKeepsAFileOfOtherContentAnImportIsStoringThere) {
    const std::string batch = import_into("default", {source("same.txt", "first content")});
    const std::string stored = items_of(batch).at(0).at(2);
    fs::remove(stored);
    const fs::path other = app.path() / "elsewhere" / "same.txt";
    fs::create_directories(other.parent_path());
    write_file(other, "second content");
    const fs::path pause = app.path() / "pause";
    platform::BackgroundProcess import = start({"import", "--process", other.string()}, app.path() / "import.out",
                                               {{"PELMARIN_TEST_PAUSE_AFTER_MANIFEST", pause.string()}});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(pause) || read_file(pause).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(5ms);
    }
    write_file(stored, "second content");

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch, "--force"});
    fs::remove(pause);
    import.wait();

    EXPECT_EQ(run.exit_code, 6) << run.err;
    EXPECT_EQ(run.out, "Undo complete: 0 deleted, 1 skipped.\n");
    EXPECT_EQ(run.err,
              "WARN: File '" + stored + "' skipped during undo - a later import stored a file at the same path.\n");
    EXPECT_EQ(read_file(stored), "second content");
    EXPECT_EQ(app.batch_status(batch), "partially_undone");
}

// A folder and a FIFO at stored paths: undo passes over them (never opening the FIFO), takes back
// the rest and completes; the audit names them.
TEST_F(UndoBesideOthers, AFolderOrFifoAtAStoredPathIsSkippedAndAudited) {
    const std::string batch =
        import_into("default", {source("dir.txt", "one"), source("pipe.txt", "two"), source("plain.txt", "three")});
    const auto imported = items_of(batch);
    fs::remove(imported[0].at(2));
    fs::create_directory(imported[0].at(2));
    fs::remove(imported[1].at(2));
    ASSERT_TRUE(make_fifo_at(imported[1].at(2)));

    const platform::ProcessOutput audit = app.run({"vault", "audit"});
    EXPECT_NE(audit.out.find("Not regular files (in manifest, something else at the path): 2"), std::string::npos)
        << audit.out;
    EXPECT_NE(audit.out.find(imported[1].at(2)), std::string::npos) << audit.out;

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch, "--force"});

    EXPECT_EQ(run.exit_code, 6) << run.err;
    EXPECT_EQ(run.out, "Undo complete: 1 deleted, 2 skipped.\n");
    EXPECT_EQ(run.err, "WARN: File '" + imported[0].at(2) + "' skipped during undo - not a regular file.\n" +
                           "WARN: File '" + imported[1].at(2) + "' skipped during undo - not a regular file.\n");
    EXPECT_TRUE(fs::is_directory(imported[0].at(2)));
    EXPECT_TRUE(fs::is_fifo(imported[1].at(2)));
    EXPECT_FALSE(fs::exists(imported[2].at(2)));
    EXPECT_EQ(app.batch_status(batch), "partially_undone");
    EXPECT_EQ(completions(batch), "1");
}

// After an undo that kept an edited copy, a retry with nothing to re-queue and a second undo
// change nothing: the batch stays partially undone with one completion.
TEST_F(UndoBesideOthers, RetryAndASecondUndoAfterAPartialUndoChangeNothing) {
    const std::string batch = import_into("default", {source("kept.txt", "one"), source("gone.txt", "two")});
    const auto imported = items_of(batch);
    write_file(imported[0].at(2), "edited");
    ASSERT_EQ(app.run({"jobs", "undo", batch}).exit_code, 6);
    ASSERT_EQ(app.batch_status(batch), "partially_undone");

    const platform::ProcessOutput retry = app.run({"jobs", "retry", batch});
    EXPECT_EQ(retry.out, "Retried items: 0\n");
    EXPECT_EQ(app.batch_status(batch), "partially_undone");
    const platform::ProcessOutput again = app.run({"jobs", "undo", batch});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, "Batch already undone: " + batch + "\n");

    EXPECT_EQ(app.batch_status(batch), "partially_undone");
    EXPECT_EQ(read_file(imported[0].at(2)), "edited");
    EXPECT_EQ(completions(batch), "1");
}

// Items that failed, retried and stored after the batch was undone: the batch's status follows
// its items, so the agent's refresh leaves it partially undone, not "success".
TEST_F(UndoBesideOthers, ItemsRetriedAfterAnUndoLeaveTheBatchPartiallyUndone) {
    const fs::path kept = source("kept.txt", "stored first");
    const fs::path late = source("late.txt", "stored after the undo");
    ASSERT_EQ(app.run({"import", kept.string(), late.string()}).exit_code, 0);
    const std::string batch = newest_batch();
    fs::rename(late, app.path() / "late.away");
    app.run({"agent"});
    ASSERT_EQ(app.run({"jobs", "undo", batch}).exit_code, 0);
    ASSERT_EQ(app.batch_status(batch), "undone");

    fs::rename(app.path() / "late.away", late);
    EXPECT_EQ(app.run({"jobs", "retry", batch}).out, "Retried items: 1\n");
    EXPECT_EQ(app.run({"agent"}).exit_code, 0);

    const auto items = items_of(batch);
    EXPECT_EQ(items.at(0).at(1), "undone");
    EXPECT_EQ(items.at(1).at(1), "success");
    EXPECT_EQ(app.batch_status(batch), "partially_undone");
}

// An import killed in the middle of its second item leaves the batch "running" with no
// processor alive: undo and retry settle it first instead of refusing it.
TEST_F(UndoBesideOthers, AfterAKilledImportUndoAndRetrySettleTheBatchFirst) {
    struct Case {
        std::vector<std::string> command;
        std::string out;
        std::string second_item;  // its status afterwards
    } cases[] = {
        {{"jobs", "undo"}, "Undo complete: 1 deleted, 0 skipped.\n", "failed"},
        {{"jobs", "retry"}, "Retried items: 1\n", "queued"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[1]);
        const std::string tag = c.command[1];
        const fs::path pause = app.path() / ("pause-" + tag);
        platform::BackgroundProcess import =
            start({"import", "--process", source(tag + "-1.txt", tag + " one").string(),
                   source(tag + "-2.txt", tag + " two").string()},
                  app.path() / ("import-" + tag + ".out"), {{"PELMARIN_TEST_PAUSE_AFTER_MANIFEST", pause.string()}});
        // The first item is let go; the second is killed after its record is written.
        std::string first_paused;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(5ms);
            if (!fs::exists(pause)) continue;
            const std::string item = read_file(pause);
            if (item.empty()) continue;
            if (first_paused.empty()) {
                first_paused = item;
                fs::remove(pause);
            } else if (item != first_paused) {
                break;
            }
        }
        import.kill();
        fs::remove(pause);
        const std::string batch = newest_batch();
        ASSERT_EQ(app.batch_status(batch), "running");

        std::vector<std::string> args = c.command;
        args.push_back(batch);
        const platform::ProcessOutput run = app.run(args);

        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        const auto items = items_of(batch);
        EXPECT_EQ(items.at(1).at(1), c.second_item);
    }
}

}  // namespace
}  // namespace pelmarin::testing
