/*
 * Runs `jobs undo` as a built program against temporary app folders and checks what each run
 * leaves behind: the exit code and printed text, the copies on disk, the item and batch rows, the
 * manifest records and the event payloads. A test seeds a batch directly through the AppFolder or
 * by real `import` and `agent` runs, then changes the disk, the configuration or a row where its
 * case needs it, and undoes the batch last. A completed undo exits with 0 when nothing was skipped
 * and with 6 when at least one item was; other codes mean that the undo was refused or failed.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/scheduler/processor_session.hpp"
#include "cli/command_test_support.hpp"

namespace pelmarin::testing {
namespace {

// Gives each test its own app folder. Tests that replay a whole scenario with another flag are
// plain TESTs that build the AppFolder inside their loop, so that one pass leaves no batch, record
// or event behind for the next.
class JobsUndo : public ::testing::Test {
protected:
    AppFolder app;
};

// The batch mixes two stored copies with a duplicate and a failed item. Only the two with status
// "success" are candidates, hence "2 deleted, 0 skipped" for four items.
TEST_F(JobsUndo, UnchangedCopiesAreRemovedWithTheirRecords) {
    const std::string batch = app.add_batch("success");
    const QueueItem a = app.add_stored_item(batch, app.vault() / "a.txt", "alpha");
    const QueueItem b = app.add_stored_item(batch, app.vault() / "sub" / "b.pdf", "beta");
    const QueueItem dup = app.add_item(batch, "duplicate");
    const QueueItem failed = app.add_item(batch, "failed");

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Undo complete: 2 deleted, 0 skipped.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(app.vault() / "a.txt"));
    EXPECT_FALSE(fs::exists(app.vault() / "sub" / "b.pdf"));
    // Files and records have to go together: a record left without its copy would still count
    // here.
    EXPECT_EQ(app.manifest_count(), 0);
    EXPECT_EQ(app.item(batch, a.item_id).status, "undone");
    EXPECT_EQ(app.item(batch, b.item_id).status, "undone");
    // Items that were not imported are neither touched nor counted.
    EXPECT_EQ(app.item(batch, dup.item_id).status, "duplicate");
    EXPECT_EQ(app.item(batch, failed.item_id).status, "failed");
    EXPECT_EQ(app.item(batch, failed.item_id).error_code, "E_HASH_FAILED");
    EXPECT_EQ(app.batch_status(batch), "undone");

    const std::vector<QueueEvent> item_events = app.events("item", a.item_id);
    // The undo's own event is expected at index 1, after the one the item already had. The size is
    // asserted, not just expected, because a shorter list would make the index below run past its
    // end.
    ASSERT_EQ(item_events.size(), 2u);
    EXPECT_EQ(item_events[1].event_type, "item.undone");
    // The whole JSON object is compared, so a missing, extra or differently typed key fails the
    // test. The order of the keys does not matter.
    EXPECT_EQ(item_events[1].payload,
              nlohmann::json({{"force", false}, {"status", "undone"}, {"stored_path", a.stored_path.value()}}));
    const std::vector<QueueEvent> batch_events = app.events("batch", batch);
    // Seeding a batch writes no batch event, so exactly one event here means that the undo
    // reported its completion once for the batch, not once for each item.
    ASSERT_EQ(batch_events.size(), 1u);
    EXPECT_EQ(batch_events[0].event_type, "batch.undo_completed");
    EXPECT_EQ(batch_events[0].payload,
              nlohmann::json({{"deleted", 2}, {"force", false}, {"skipped_modified", 0}, {"status", "undone"}}));
}

// One copy is edited after it was stored and the other is left as it was. The edit costs only its
// own item: the second copy is still removed, and the mixed result gives exit code 6 and the
// status "partially_undone".
TEST_F(JobsUndo, ModifiedCopyIsKeptWithAWarningAndExitSix) {
    const std::string batch = app.add_batch("success");
    const QueueItem kept = app.add_stored_item(batch, app.vault() / "kept.txt", "original");
    const QueueItem gone = app.add_stored_item(batch, app.vault() / "gone.txt", "other");
    write_file(app.vault() / "kept.txt", "edited by the user");

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

    // The same sentence must turn up in three places: after "WARN: " on standard error, as the
    // item's error_message, and in the event's payload. A change of wording therefore has to reach
    // all three.
    const std::string message =
        "File '" + kept.stored_path.value() + "' skipped during undo - content has been modified since import.";
    EXPECT_EQ(run.exit_code, 6);
    EXPECT_EQ(run.err, "WARN: " + message + "\n");  // no error line for a partial result
    EXPECT_EQ(run.out, "Undo complete: 1 deleted, 1 skipped.\n");
    EXPECT_EQ(read_file(app.vault() / "kept.txt"), "edited by the user");
    EXPECT_FALSE(fs::exists(app.vault() / "gone.txt"));
    const QueueItem after = app.item(batch, kept.item_id);
    EXPECT_EQ(after.status, "undo_skipped_modified");
    EXPECT_EQ(after.error_code, "E_UNDO_MODIFIED");
    EXPECT_EQ(after.error_message, message);
    EXPECT_EQ(app.item(batch, gone.item_id).status, "undone");
    EXPECT_EQ(app.manifest_count(), 1);  // the kept copy keeps its record
    EXPECT_EQ(app.batch_status(batch), "partially_undone");
    const std::vector<QueueEvent> events = app.events("item", kept.item_id);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].event_type, "item.undo_skipped_modified");
    EXPECT_EQ(events[1].payload, nlohmann::json({{"force", false},
                                                 {"message", message},
                                                 {"status", "undo_skipped_modified"},
                                                 {"stored_path", kept.stored_path.value()}}));

    // A partially undone batch is not undone again, not even by force.
    const platform::ProcessOutput again = app.run({"jobs", "undo", batch, "--force"});
    // Exit code 0 although a copy is still there. Since --force does remove a modified copy from a
    // batch with status "success", the surviving file shows that the batch status is looked at
    // before any item is.
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, "Batch already undone: " + batch + "\n");
    EXPECT_TRUE(fs::exists(app.vault() / "kept.txt"));
}

// The same edit as in the test above, but --force drops the comparison of contents: the copy
// counts as deleted, no warning is printed, and the batch ends as "undone" instead of
// "partially_undone".
TEST_F(JobsUndo, ForceRemovesAModifiedCopy) {
    const std::string batch = app.add_batch("success");
    const QueueItem item = app.add_stored_item(batch, app.vault() / "note.txt", "original");
    write_file(app.vault() / "note.txt", "changed");

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch, "--force"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Undo complete: 1 deleted, 0 skipped.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(app.vault() / "note.txt"));
    EXPECT_EQ(app.item(batch, item.item_id).status, "undone");
    EXPECT_EQ(app.batch_status(batch), "undone");
    // The flag is kept in both events, so that a forced removal can later be told from an ordinary
    // one. The newest event is the last in the list.
    EXPECT_EQ(app.events("item", item.item_id).back().payload["force"], true);
    EXPECT_EQ(app.events("batch", batch).back().payload["force"], true);
}

// The vault folder itself still exists, so a missing file can be taken as deleted by hand. The
// item and its record are then settled as if the undo had removed the copy, and it is counted
// under "deleted".
TEST_F(JobsUndo, CopyAlreadyDeletedCountsAsDeleted) {
    const std::string batch = app.add_batch("success");
    const QueueItem item = app.add_stored_item(batch, app.vault() / "deleted.txt", "content");
    fs::remove(app.vault() / "deleted.txt");

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Undo complete: 1 deleted, 0 skipped.\n");
    EXPECT_EQ(app.item(batch, item.item_id).status, "undone");
    EXPECT_EQ(app.manifest_count(), 0);
}

TEST_F(JobsUndo, StoredPathThatCannotBeCheckedDeletesNothing) {
    // A name too long for the file system: its metadata cannot be read, but not because it is
    // gone, so neither the record nor the item may be given up.
    const std::string batch = app.add_batch("success");
    const QueueItem item = app.add_stored_item(batch, app.vault() / "ok.txt", "content");
    // Common file systems allow 255 bytes for one name, so 300 characters make the lookup fail
    // with an error other than "not found". Were the two treated alike, this item would end as
    // "undone", as in the test above.
    const std::string unreadable = (app.vault() / std::string(300, 'x')).string();
    SqliteConnection conn = app.connect();
    // There is no WHERE clause because the folder holds a single item. The real copy stays at
    // ok.txt; just the path in the row changes.
    ASSERT_TRUE(conn.execute("UPDATE items SET stored_path = '" + unreadable + "'").ok());

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

    EXPECT_EQ(run.exit_code, 1);
    // The text between the path and the error number comes from the operating system and differs
    // between platforms, so the fixed start and the "(os error " part are searched for separately.
    EXPECT_NE(run.err.find("ERROR [1]: failed to read metadata of " + unreadable + ": "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("(os error "), std::string::npos) << run.err;
    // An error is not a skip: the item, its record and the batch keep their state, so the undo can
    // be run again once the cause is gone.
    EXPECT_EQ(app.item(batch, item.item_id).status, "success");
    EXPECT_EQ(app.manifest_count(), 1);
    EXPECT_EQ(app.batch_status(batch), "success");
}

// An item can be marked "success" without having a stored path. There is nothing to delete or
// compare, so it is skipped, and that alone is enough for exit code 6.
TEST_F(JobsUndo, ItemWithoutStoredPathIsSkipped) {
    const std::string batch = app.add_batch("success");
    const QueueItem item = app.add_item(batch, "success");

    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

    const std::string message = "File path missing for item '" + item.item_id + "' during undo.";
    EXPECT_EQ(run.exit_code, 6);
    // Unlike a modified copy, this skip prints no warning; the message is found only in the item's
    // row and its event.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Undo complete: 0 deleted, 1 skipped.\n");
    EXPECT_EQ(app.item(batch, item.item_id).error_message, message);
    // Neither "force" nor "stored_path" is part of this payload. The reason is needed because the
    // status is the same "undo_skipped_modified" that an edited copy gets.
    EXPECT_EQ(app.events("item", item.item_id).back().payload,
              nlohmann::json({{"message", message}, {"reason", "stored_path_missing"}, {"status", "undo_skipped_modified"}}));
}

// In progress means a processor is alive to finish it (it holds the processors' lock); a batch
// left so by one that is gone is settled first (see undo_beside_others_e2e_test).
TEST_F(JobsUndo, BatchesInProgressAreRefused) {
    // Has to live until the loop ends. If the session were dropped earlier, the batches would
    // count as left behind and would be settled, not refused.
    Result<ProcessorSession> alive = ProcessorSession::begin(app.context(), false);
    ASSERT_TRUE(alive.ok());
    for (const char* status : {"queued", "running"}) {
        const std::string batch = app.add_batch(status);
        // The item is already stored and unchanged, and --force is given below, so the status of
        // the batch is the one thing that can keep this copy from being deleted.
        const QueueItem item = app.add_stored_item(batch, app.vault() / (std::string(status) + ".txt"), status);

        const platform::ProcessOutput run = app.run({"jobs", "undo", batch, "--force"});

        EXPECT_EQ(run.exit_code, 5) << status;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "ERROR [5]: Cannot undo batch '" + batch + "' while it is " + status + ".\n");
        EXPECT_TRUE(fs::exists(app.vault() / (std::string(status) + ".txt")));
        EXPECT_EQ(app.item(batch, item.item_id).status, "success");
        EXPECT_EQ(app.batch_status(batch), status);
    }
}

// Undoing twice is not an error, but the second run must leave no trace: no event is added,
// whereas a completed undo with nothing to delete does write one.
TEST_F(JobsUndo, AlreadyUndoneBatchIsLeftAlone) {
    const std::string batch = app.add_batch("undone");
    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Batch already undone: " + batch + "\n");
    EXPECT_TRUE(app.events("batch", batch).empty());
}

// Nothing was taken back, so the status stays what its items make it; the undo still completes.
TEST_F(JobsUndo, BatchWithoutImportsKeepsTheStatusOfItsItems) {
    const std::string batch = app.add_batch("failed");
    app.add_item(batch, "failed");
    const platform::ProcessOutput run = app.run({"jobs", "undo", batch});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Undo complete: 0 deleted, 0 skipped.\n");
    EXPECT_EQ(app.batch_status(batch), "failed");
    // The completion event is written even when both counts are zero, and the exit code is 0
    // because no item was skipped.
    ASSERT_EQ(app.events("batch", batch).size(), 1u);
    EXPECT_EQ(app.events("batch", batch)[0].event_type, "batch.undo_completed");
}

// An unknown id gives 2, the code for wrong input, and not the 1 of an undo that failed while it
// worked.
TEST_F(JobsUndo, UnknownBatchIsAnInputError) {
    const platform::ProcessOutput run = app.run({"jobs", "undo", "no-such-batch"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("Query returned no rows"), std::string::npos) << run.err;
}

// The affected item is added between two ordinary ones, so an undo that stopped at it would leave
// one of them behind, whichever end it started from. Both passes expect the same result, since
// --force overrides a change of content but not a link on the path.
TEST(JobsUndoThroughALink, AVaultFolderThatBecameALinkIsSkippedAndTheUndoGoesOn) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        AppFolder app;
        const std::string batch = app.add_batch("success");
        const QueueItem before = app.add_stored_item(batch, app.vault() / "a.txt", "alpha");
        const QueueItem linked = app.add_stored_item(batch, app.vault() / "sub" / "b.txt", "beta");
        const QueueItem after = app.add_stored_item(batch, app.vault() / "c.txt", "gamma");
        // The user moved the folder away and linked it back; beside the originals lies an
        // unrelated file of the same name that --force must not reach either.
        const fs::path outside = app.path() / "originals";
        // The order matters: fs::remove takes away a folder only when it is empty, so the file has
        // to move out first, and the name "sub" must be free before the link can take it.
        fs::create_directories(outside);
        fs::rename(app.vault() / "sub" / "b.txt", outside / "b.txt");
        fs::remove(app.vault() / "sub");
        fs::create_directory_symlink(outside, app.vault() / "sub");

        std::vector<std::string> args{"jobs", "undo", batch};
        if (force) args.push_back("--force");
        const platform::ProcessOutput run = app.run(args);

        EXPECT_EQ(run.exit_code, 6) << run.out << run.err;
        EXPECT_EQ(run.out, "Undo complete: 2 deleted, 1 skipped.\n");
        const std::string message =
            "File '" + linked.stored_path.value() + "' skipped during undo - a link stands on its path.";
        EXPECT_EQ(run.err, "WARN: " + message + "\n");
        // Through the link the stored path still leads to a file with the very bytes that were
        // imported, so a check of the content alone would let it be deleted.
        EXPECT_EQ(read_file(outside / "b.txt"), "beta");
        EXPECT_FALSE(fs::exists(app.vault() / "a.txt"));
        EXPECT_FALSE(fs::exists(app.vault() / "c.txt"));
        EXPECT_EQ(app.item(batch, before.item_id).status, "undone");
        EXPECT_EQ(app.item(batch, after.item_id).status, "undone");
        const QueueItem skipped = app.item(batch, linked.item_id);
        EXPECT_EQ(skipped.status, "undo_skipped_modified");
        EXPECT_EQ(skipped.error_message, message);
        const std::vector<QueueEvent> events = app.events("item", linked.item_id);
        ASSERT_EQ(events.size(), 2u);
        // The reason separates this case from an edited copy, whose payload has the same status
        // but no reason.
        EXPECT_EQ(events[1].payload, nlohmann::json({{"force", force},
                                                     {"message", message},
                                                     {"reason", "stored_path_through_link"},
                                                     {"status", "undo_skipped_modified"},
                                                     {"stored_path", linked.stored_path.value()}}));
        // The skipped copy keeps its record, so that a later look still finds what it was.
        EXPECT_EQ(app.manifest_count(), 1);
        EXPECT_EQ(app.batch_status(batch), "partially_undone");
    }
}

// A target's root edited to another folder leaves the copies stored under the old one outside
// every target: undo must not delete them. A root that is now a link to the old folder still
// holds them, judged on real locations.
TEST(JobsUndoAfterTheRootMoved, OnlyCopiesInsideTheCurrentRootAreRemoved) {
    // Take a copy at vault/notes/a.txt and a root changed to v2. If v2 is a plain folder, the copy
    // lies outside it and is kept; if v2 is a link to the vault, the root resolves to the vault
    // itself and the copy is inside, although the two paths share no "v2" as text.
    for (const bool linked_root : {false, true}) {
        SCOPED_TRACE(linked_root);
        AppFolder app;
        const std::string batch = app.add_batch("success");
        const QueueItem item = app.add_stored_item(batch, app.vault() / "notes" / "a.txt", "alpha");
        const fs::path moved = app.path() / "v2";
        // In both cases v2 has to exist. A root that is missing ends the undo with exit code 1
        // before any item is judged, and the check for the location would not be reached.
        if (linked_root) fs::create_directory_symlink(app.vault(), moved);
        else fs::create_directories(moved);
        // Edits just the configuration; the item's row still has the full path under the old root.
        app.edit_config([&](AppConfig& config) { config.targets[0].root_path = moved; });

        const platform::ProcessOutput run = app.run({"jobs", "undo", batch});

        if (linked_root) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, "Undo complete: 1 deleted, 0 skipped.\n");
            EXPECT_FALSE(fs::exists(app.vault() / "notes" / "a.txt"));
            EXPECT_EQ(app.batch_status(batch), "undone");
            continue;
        }
        const std::string message =
            "File '" + item.stored_path.value() + "' skipped during undo - it lies outside its target's folder.";
        EXPECT_EQ(run.exit_code, 6) << run.err;
        EXPECT_EQ(run.out, "Undo complete: 0 deleted, 1 skipped.\n");
        EXPECT_EQ(run.err, "WARN: " + message + "\n");
        // The content is unchanged since the import, so the location alone is what keeps the copy.
        EXPECT_EQ(read_file(app.vault() / "notes" / "a.txt"), "alpha");
        const QueueItem skipped = app.item(batch, item.item_id);
        EXPECT_EQ(skipped.status, "undo_skipped_modified");
        EXPECT_EQ(skipped.error_message, message);
        EXPECT_EQ(app.events("item", item.item_id).back().payload,
                  nlohmann::json({{"force", false},
                                  {"message", message},
                                  {"reason", "stored_path_outside_target"},
                                  {"status", "undo_skipped_modified"},
                                  {"stored_path", item.stored_path.value()}}));
        EXPECT_EQ(app.manifest_count(), 1);
        EXPECT_EQ(app.batch_status(batch), "partially_undone");
    }
}

// Two batches have an item with the same stored path, and the file there now holds the newer one's
// text. The older batch is undone with --force, so the difference in content cannot be what
// protects the file: ownership of the path is.
TEST_F(JobsUndo, UndoOfAnOlderBatchLeavesTheCopyANewerBatchStoredAtTheSamePath) {
    const std::string older = app.add_batch("success");
    const QueueItem old_item = app.add_stored_item(older, app.vault() / "a.txt", "old content");
    // The old copy was deleted by hand and a later import took the free name again.
    const std::string newer = app.add_batch("success");
    app.add_stored_item(newer, app.vault() / "a.txt", "new content");

    const platform::ProcessOutput run = app.run({"jobs", "undo", older, "--force"});

    EXPECT_EQ(run.exit_code, 6) << run.err;
    EXPECT_EQ(run.out, "Undo complete: 0 deleted, 1 skipped.\n");
    const std::string message = "File '" + old_item.stored_path.value() +
                                "' skipped during undo - a later import stored a file at the same path.";
    EXPECT_EQ(run.err, "WARN: " + message + "\n");
    EXPECT_EQ(read_file(app.vault() / "a.txt"), "new content");
    const QueueItem skipped = app.item(older, old_item.item_id);
    EXPECT_EQ(skipped.status, "undo_skipped_modified");
    EXPECT_EQ(skipped.error_message, message);
    EXPECT_EQ(app.batch_status(older), "partially_undone");

    // The newer batch is undone as usual, and its copy goes.
    const platform::ProcessOutput again = app.run({"jobs", "undo", newer});
    // Without --force this works only if the content matches what the newer item stored, and if
    // the older batch's skipped item no longer lays claim to the path.
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_FALSE(fs::exists(app.vault() / "a.txt"));
}

// The batch id that `import` prints on its first line.
std::string queued_batch(const platform::ProcessOutput& run) {
    // For "Queued batch: abc" and a line break, the prefix is 14 characters long and the break is
    // at 17, so 3 characters, "abc", are returned. Without a line break the length becomes huge
    // and substr stops at the end of the text. Output shorter than the prefix makes substr throw,
    // which fails the test.
    const std::string prefix = "Queued batch: ";
    EXPECT_EQ(run.out.rfind(prefix, 0), 0u) << run.out << run.err;
    return run.out.substr(prefix.size(), run.out.find('\n') - prefix.size());
}

// An item queued before another batch but stored after it, by a retry, owns the path: stored
// later means by the time the copy was stored, not the time the item was queued.
TEST(JobsUndoAfterARetry, TheCopyARetriedItemStoredLaterIsKept) {
    for (const bool force : {true, false}) {
        SCOPED_TRACE(force);
        AppFolder app;
        const fs::path first_source = app.path() / "first" / "f.txt";
        // Both sources have the same name and text but lie in different folders, so both imports
        // aim for notes/f.txt and their copies cannot be told apart by content.
        const fs::path retried_source = app.path() / "retried" / "f.txt";
        // B2 is queued, and fails since its source has gone before the agent runs.
        write_file(retried_source, "same text");
        // Without --process the import only queues the batch, which leaves time to remove the
        // source before the agent gets to it.
        const std::string b2 = queued_batch(app.run({"import", retried_source.string()}));
        fs::remove(retried_source);
        EXPECT_EQ(app.run({"agent"}).exit_code, 0);
        // Asserted because the rest depends on it: had B2 been stored here, there would be nothing
        // to retry, and B1 would be the later import.
        ASSERT_EQ(app.batch_status(b2), "failed");
        // B1 stores notes/f.txt; the user deletes the note.
        write_file(first_source, "same text");
        const std::string b1 = queued_batch(app.run({"import", "--process", first_source.string()}));
        ASSERT_EQ(app.batch_status(b1), "success");
        const fs::path stored = app.vault() / "notes" / "f.txt";
        ASSERT_TRUE(fs::exists(stored));
        // Frees the name, so that B2's copy lands on exactly the path that B1's item still refers
        // to.
        fs::remove(stored);
        // B2's source comes back, and the retry stores B2's copy at the same path.
        write_file(retried_source, "same text");
        EXPECT_EQ(app.run({"jobs", "retry", b2}).exit_code, 0);
        EXPECT_EQ(app.run({"agent"}).exit_code, 0);
        ASSERT_EQ(app.batch_status(b2), "success");
        ASSERT_EQ(read_file(stored), "same text");

        std::vector<std::string> args{"jobs", "undo", b1};
        if (force) args.push_back("--force");
        const platform::ProcessOutput run = app.run(args);

        // The order of queueing is B2, B1, but the order of storing is B1, B2. Going by the first,
        // B1 would look like the owner and its undo would delete B2's copy, even without --force,
        // since the text is the same.
        EXPECT_EQ(run.exit_code, 6) << run.out << run.err;
        EXPECT_EQ(run.out, "Undo complete: 0 deleted, 1 skipped.\n");
        EXPECT_EQ(run.err, "WARN: File '" + stored.string() +
                               "' skipped during undo - a later import stored a file at the same path.\n");
        EXPECT_EQ(read_file(stored), "same text");
        // One record remains for the one file on disk, and the audit below does not mention its
        // path.
        EXPECT_EQ(app.manifest_count(), 1);
        EXPECT_EQ(app.batch_status(b1), "partially_undone");
        const platform::ProcessOutput audit = app.run({"vault", "audit"});
        EXPECT_EQ(audit.out.find(stored.string()), std::string::npos) << audit.out;

        // B2's own undo takes its copy back.
        const platform::ProcessOutput own = app.run({"jobs", "undo", b2});
        EXPECT_EQ(own.exit_code, 0) << own.out << own.err;
        EXPECT_FALSE(fs::exists(stored));
    }
}

}  // namespace
}  // namespace pelmarin::testing
