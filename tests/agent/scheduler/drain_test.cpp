/*
 * Runs the queue processor on the fixture's database and folders and checks what it leaves behind:
 * the printed count, log lines, item and batch rows, events and stored files. Tests write sources
 * under in/, enqueue them, then call process_next_item for a single step or drain for the whole
 * queue, and read the rows back. Failures come from SQL triggers, and a killed processor is
 * imitated by setting rows back to running before the next drain. The processor and the
 * connections a test opens share one database, so an edit made here is what the next drain finds.
 */
#include "agent/scheduler/drain.hpp"

#include <gtest/gtest.h>

#include "agent/worker/stored_copy.hpp"
#include "support/import_fixture.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "support/log_capture.hpp"

namespace pelmarin {
namespace {

using testing::capture_logs;
using testing::ImportFixture;
using testing::read_file;
using testing::write_file;

class QueueDrain : public ImportFixture {};

TEST_F(QueueDrain, EmptyQueueProcessesNothing) {
    // An empty queue is no error: the result is ok and holds false, so ok() is checked before the
    // value is read.
    auto next = process_next_item(context());
    ASSERT_TRUE(next.ok());
    EXPECT_FALSE(*next);
    std::string printed;
    const auto logs = capture_logs([&] { printed = drain(); });
    EXPECT_EQ(printed, "Processed items: 0\n");
    // The pattern ends in a newline, so a count such as 01 or 0 followed by more text would not
    // match.
    EXPECT_NE(logs.find(" INFO pelmarin::agent::scheduler: agent queue drain completed processed=0\n"),
              std::string::npos)
        << logs;
}

TEST_F(QueueDrain, ItemFailuresDoNotStopTheDrain) {
    write_file(dir / "in/a.pdf", "a");
    write_file(dir / "in/c.pdf", "c");
    // missing.pdf is never written, and it sits between two good files so that c.pdf shows the
    // drain going on after the failure.
    const auto ok_batch = enqueue({dir / "in/a.pdf", dir / "in/missing.pdf", dir / "in/c.pdf"});
    const auto other_batch = enqueue({dir / "in/a.pdf"});
    std::string printed;
    const auto logs = capture_logs([&] { printed = drain(); });
    // Three items of the first batch and one of the second: failed and duplicate items count as
    // processed too.
    EXPECT_EQ(printed, "Processed items: 4\n");
    // One failed item outweighs two successes in the batch's status, while a batch holding nothing
    // but a duplicate ends as "duplicate".
    EXPECT_EQ(batch(ok_batch).status, "failed");
    EXPECT_EQ(batch(other_batch).status, "duplicate");

    // Keyed by file name, so the check does not depend on the order in which items() returns the
    // rows.
    std::map<std::string, std::string> status_by_name;
    std::string failed_id, imported_id, duplicate_id;
    for (const auto& item : items(ok_batch)) {
        status_by_name[item.source_name] = item.status;
        if (item.status == "failed") failed_id = item.item_id;
        if (item.source_name == "a.pdf") imported_id = item.item_id;
    }
    EXPECT_EQ(status_by_name, (std::map<std::string, std::string>{
                                  {"a.pdf", "success"}, {"missing.pdf", "failed"}, {"c.pdf", "success"}}));
    const auto dup = only_item(other_batch);
    // The record written by the first import of a.pdf. The duplicate's log line has to name this
    // record, not the item that made it.
    const auto record = query_text("SELECT record_id FROM manifest_records WHERE item_id = '" + imported_id + "'");

    EXPECT_NE(logs.find("ERROR pelmarin::agent::worker: validation failed item_id=" + failed_id +
                        " error=source file does not exist: " + (dir / "in/missing.pdf").string() + "\n"),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find(" WARN pelmarin::agent::worker: duplicate skipped item_id=" + dup.item_id +
                        " duplicate_of=" + record.value_or("?") + "\n"),
              std::string::npos);
    EXPECT_NE(logs.find(" INFO pelmarin::agent::worker: item imported item_id=" + imported_id + " stored_path=" +
                        (dir / "vault/a.pdf").string() + "\n"),
              std::string::npos);
    EXPECT_NE(logs.find("agent queue drain completed processed=4\n"), std::string::npos);
}

TEST_F(QueueDrain, ItemsAreTakenOldestFirstAndOnlyOnce) {
    // Both files hold the same bytes, so the statuses show the order: whichever is taken first
    // succeeds and the other becomes its duplicate.
    write_file(dir / "in/first.pdf", "same");
    write_file(dir / "in/second.pdf", "same");
    const auto first = enqueue({dir / "in/first.pdf"});
    const auto second = enqueue({dir / "in/second.pdf"});
    auto took = process_next_item(context());
    ASSERT_TRUE(took.ok() && *took);
    EXPECT_EQ(only_item(first).status, "success");
    EXPECT_EQ(only_item(second).status, "queued");
    // One step changes the item it took and that item's batch; the later batch is still as it was
    // enqueued.
    EXPECT_EQ(batch(second).status, "queued");
    took = process_next_item(context());
    ASSERT_TRUE(took.ok() && *took);
    EXPECT_EQ(only_item(second).status, "duplicate");
    // Both items have reached a final status by now, so a third call finds nothing to take, and
    // neither is run again.
    took = process_next_item(context());
    ASSERT_TRUE(took.ok());
    EXPECT_FALSE(*took);
}

TEST_F(QueueDrain, TargetLookupFailureIsLoggedWithTheTargetId) {
    write_file(dir / "in/a.pdf", "a");
    // Enqueueing accepts a target that is not configured. The lookup happens when the item is
    // processed, so the error appears in the drain's log.
    const auto batch_id = enqueue({dir / "in/a.pdf"}, {.target_id = "gone"});
    const auto logs = capture_logs([&] { drain(); });
    const auto item = only_item(batch_id);
    EXPECT_NE(logs.find("ERROR pelmarin::agent::worker: target lookup failed item_id=" + item.item_id +
                        " target_id=gone error=target not configured: gone\n"),
              std::string::npos)
        << logs;
}

// A trigger on the test's database makes one statement of the processor fail, as a database
// error (a lock held too long, say) would.
void fail_statements(SqliteConnection& conn, const std::string& trigger) {
    // RAISE(ABORT) undoes the statement that fired the trigger and returns 'injected' as its error
    // text, which the test looks for. The trigger's name is fixed, so one must be dropped before
    // the next is created.
    ASSERT_TRUE(conn.execute("CREATE TRIGGER injected " + trigger + " BEGIN SELECT RAISE(ABORT, 'injected'); END").ok());
}

TEST_F(QueueDrain, AnItemThatFailsBeforeItsFirstStageGoesBackToTheQueue) {
    write_file(dir / "in/a.pdf", "a");
    const auto batch_id = enqueue({dir / "in/a.pdf"});
    struct Case {
        std::string name;
        std::string trigger;
    };
    // The first trigger blocks writes to a batch's status. The second blocks only the step into
    // 'validating', so its WHEN clause still lets the stage be cleared when the item is put back.
    for (const Case& c : {Case{"batch mark", "BEFORE UPDATE OF status ON batches"},
                          Case{"first stage", "BEFORE UPDATE OF stage ON items WHEN NEW.stage = 'validating'"}}) {
        SCOPED_TRACE(c.name);
        auto conn = connect();
        fail_statements(conn, c.trigger);
        std::ostringstream out;
        auto drained = drain_queue(context(), out);
        // A database error ends the drain with an error, unlike an item's own failure, which is
        // counted and passed over.
        ASSERT_FALSE(drained.ok());
        EXPECT_EQ(drained.error().outermost_message(), "injected");
        const auto item = only_item(batch_id);
        // Back to "queued" with no stage, the item looks untouched and a later drain can take it.
        // Left "running", it would not be picked from the queue.
        EXPECT_EQ(item.status, "queued");
        EXPECT_FALSE(item.stage.has_value());
        // The trigger is stored in the database and would go on failing the next case and the
        // final drain.
        ASSERT_TRUE(conn.execute("DROP TRIGGER injected").ok());
    }
    // The same item has been through two failed drains and is still processed just once, to
    // success.
    EXPECT_EQ(drain(), "Processed items: 1\n");
    EXPECT_EQ(only_item(batch_id).status, "success");
    EXPECT_EQ(batch(batch_id).status, "success");
}

// A batch is written "running" when its first item starts; the items after it find it running
// and leave its row alone, so each of them commits one write to the batch (its refresh), not two.
TEST_F(QueueDrain, ABatchAlreadyRunningIsNotWrittenAgainWhenItsNextItemStarts) {
    write_file(dir / "in/a.pdf", "a");
    write_file(dir / "in/b.pdf", "b");
    write_file(dir / "in/c.pdf", "c");
    const auto batch_id = enqueue({dir / "in/a.pdf", dir / "in/b.pdf", dir / "in/c.pdf"});
    {
        auto conn = connect();
        ASSERT_TRUE(conn.execute("CREATE TABLE batch_writes (status TEXT)").ok());
        // The trigger belongs to the database and not to this connection, so it also records
        // writes made through the drain's own connection. It stores the new status, one row per
        // update of a batch row.
        ASSERT_TRUE(conn.execute("CREATE TRIGGER counted AFTER UPDATE ON batches "
                                 "BEGIN INSERT INTO batch_writes VALUES (NEW.status); END")
                        .ok());
    }
    EXPECT_EQ(drain(), "Processed items: 3\n");
    // The drain's start refreshes the unsettled batch once; then each item's refresh follows.
    EXPECT_EQ(query_text("SELECT group_concat(status, ',') FROM (SELECT status FROM batch_writes ORDER BY rowid)"),
              "queued,running,running,running,success");
    EXPECT_EQ(batch(batch_id).status, "success");
}

TEST_F(QueueDrain, ADrainThatIsAloneSettlesWhatADeadProcessorLeftRunning) {
    write_file(dir / "in/a.pdf", "a");
    write_file(dir / "in/b.pdf", "b");
    const auto stranded = enqueue({dir / "in/a.pdf"});
    const auto waiting = enqueue({dir / "in/b.pdf"});
    // A processor killed after its claim, and one killed between an item's end and its batch's
    // refresh, as they leave the database.
    {
        auto conn = connect();
        ASSERT_TRUE(conn.execute("UPDATE items SET status = 'running', stage = 'copying' WHERE batch_id = '" +
                                 stranded + "'")
                        .ok());
        // There is no WHERE, so both batches read "running", although the waiting one's item is
        // still queued.
        ASSERT_TRUE(conn.execute("UPDATE batches SET status = 'running'").ok());
    }

    // While another processor is alive, nothing of it is touched.
    {
        // The session lives until the end of this block and is what keeps the drain from being
        // alone. The drain after the block runs without it.
        auto other = ProcessorSession::begin(context(), false);
        ASSERT_TRUE(other.ok());
        // Beside another processor a drain still takes queued work: the one item is b.pdf, while
        // the running item is left alone.
        EXPECT_EQ(drain(), "Processed items: 1\n");
        EXPECT_EQ(only_item(stranded).status, "running");
        EXPECT_EQ(batch(stranded).status, "running");
    }

    // Settling an interrupted item is not processing it, so the count stays 0 although the item's
    // status changes.
    std::string logs = capture_logs([&] { EXPECT_EQ(drain(), "Processed items: 0\n"); });
    const auto item = only_item(stranded);
    EXPECT_EQ(item.status, "failed");
    EXPECT_EQ(item.error_code, "E_INTERRUPTED");
    EXPECT_EQ(item.error_message, "processing was interrupted");
    EXPECT_FALSE(item.stage.has_value());
    // The running state was set by plain SQL, which writes no event, so the item's single event is
    // the one that settling adds.
    const auto evs = events(item.item_id);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].event_type, "item.failed");
    EXPECT_EQ(evs[0].payload, nlohmann::json({{"error_code", "E_INTERRUPTED"},
                                               {"error_message", "processing was interrupted"},
                                               {"status", "failed"}}));
    EXPECT_EQ(batch(stranded).status, "failed");
    EXPECT_EQ(batch(waiting).status, "success");
    EXPECT_NE(logs.find("interrupted item marked failed item_id=" + item.item_id), std::string::npos) << logs;
    // The lock file outlasts the drain, so its presence alone does not mean that a processor is
    // alive.
    EXPECT_TRUE(std::filesystem::exists(dir / "app/data/pelmarin.processors.lock"));
}

TEST_F(QueueDrain, AnInterruptedCopyThatTookItsNameIsTakenBackWithItsRecord) {
    write_file(dir / "in/a.pdf", "content");
    write_file(dir / "in/b.pdf", "other");
    const auto batch_id = enqueue({dir / "in/a.pdf"});
    // A real import comes first, so the stored file and its manifest record are those the
    // processor itself makes.
    drain();
    const auto done = only_item(batch_id);
    ASSERT_EQ(done.status, "success");
    // As a kill between the copy's publishing and the item's end leaves it; beside it, a record
    // of another interrupted item whose path now holds someone else's file.
    auto conn = connect();
    // There is no WHERE because a.pdf's item is still the only one; the second item is enqueued
    // after this, so that it is not changed here.
    ASSERT_TRUE(conn.execute("UPDATE items SET status = 'running', stage = 'copying', stored_path = NULL, "
                             "stored_sha256 = NULL").ok());
    const auto other = enqueue({dir / "in/b.pdf"});
    const auto other_item = only_item(other);
    QueueRepository repo(conn);
    // The record claims vault/user.pdf with the hash and the 5 bytes of b.pdf ("other"), but the
    // file written there below holds different content.
    ASSERT_TRUE(repo.insert_manifest_record(new_manifest_record(other_item.item_id, "default", other_item.source_path,
                                                                (dir / "vault/user.pdf").string(), "b.pdf", "pdf", 5,
                                                                *sha256_file(dir / "in/b.pdf")))
                    .ok());
    ASSERT_TRUE(conn.execute("UPDATE items SET status = 'running', stage = 'copying', sha256 = '" +
                             *sha256_file(dir / "in/b.pdf") + "' WHERE item_id = '" + other_item.item_id + "'")
                    .ok());
    write_file(dir / "vault/user.pdf", "the user's own file");

    EXPECT_EQ(drain(), "Processed items: 0\n");
    EXPECT_EQ(only_item(batch_id).status, "failed");
    EXPECT_EQ(only_item(other).status, "failed");
    // Both records go, but just one file does: a.pdf still has the recorded content, while
    // user.pdf does not match its record and is kept.
    EXPECT_EQ(count_rows("manifest_records"), 0);
    EXPECT_EQ(snapshot(dir / "vault"), (std::map<std::string, std::string>{{"user.pdf", "the user's own file"}}));

    // Imported again, each source is stored once, under its own name.
    enqueue({dir / "in/a.pdf"});
    drain();
    // This needs both parts of the cleanup: a leftover record would make a.pdf a duplicate, and a
    // leftover file would occupy its name.
    EXPECT_EQ(snapshot(dir / "vault"),
              (std::map<std::string, std::string>{{"a.pdf", "content"}, {"user.pdf", "the user's own file"}}));
}

// A stamped note differs from its source, so what is taken back is recognised by the provenance
// the import wrote into it, however the template's fields and the note's own frontmatter mix.
TEST_F(QueueDrain, AnInterruptedStampedNoteIsTakenBackWhetherStagedOrPublished) {
    TemplateConfig tmpl;
    tmpl.name = "notes";
    tmpl.frontmatter.emplace("kind", TomlValue("note"));
    config.templates.push_back(tmpl);
    // The source has frontmatter of its own, so the template's "kind" has to be merged with an
    // existing "title".
    const std::string source_text = "---\ntitle: Mine\n---\nbody\n";

    // What the killed run left: Published is the final name with its record, Staged is the
    // temporary name without a record, and ReplacedByTheUser is the final name with its record but
    // with content the import did not write.
    enum class Left { Published, Staged, ReplacedByTheUser };
    struct Case {
        std::string name;
        Left left;
        bool kept;  // whether the file the run left is still there afterwards
    };
    const std::vector<Case> cases = {
        {"published", Left::Published, false},
        {"staged", Left::Staged, false},
        {"replaced", Left::ReplacedByTheUser, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = dir / "in" / (c.name + ".md");
        write_file(source, source_text);
        const auto batch_id = enqueue({source}, {.template_name = "notes"});
        drain();
        const auto done = only_item(batch_id);
        ASSERT_EQ(done.status, "success") << done.error_message.value_or("");
        const std::filesystem::path stored = *done.stored_path;
        // Confirms the premise: the stored note was stamped, so comparing it with the source would
        // not recognise it.
        ASSERT_NE(read_file(stored), source_text);
        ASSERT_NE(read_file(stored).find("kind: "), std::string::npos);

        // As a kill before the item's end leaves it.
        auto conn = connect();
        ASSERT_TRUE(conn.execute("UPDATE items SET status = 'running', stage = 'copying', stored_path = NULL, "
                                 "stored_sha256 = NULL WHERE item_id = '" + done.item_id + "'")
                        .ok());
        std::filesystem::path left = stored;
        if (c.left == Left::Staged) {
            // A copy not yet published has no record, and its temporary name is derived from the
            // item id, which ties the file to its item.
            ASSERT_TRUE(conn.execute("DELETE FROM manifest_records WHERE item_id = '" + done.item_id + "'").ok());
            left = stored.parent_path() / temporary_copy_name(done.item_id);
            std::filesystem::rename(stored, left);
        } else if (c.left == Left::ReplacedByTheUser) {
            // The plain source text carries no provenance, so the file no longer counts as the
            // import's, even though it equals the source.
            write_file(stored, source_text);
        }
        const std::string left_text = read_file(left);

        EXPECT_EQ(drain(), "Processed items: 0\n");
        const auto failed = only_item(batch_id);
        EXPECT_EQ(failed.status, "failed");
        EXPECT_EQ(failed.error_code, "E_INTERRUPTED");
        // The record is removed in all three cases, including the one where the file itself is
        // kept.
        EXPECT_EQ(count_rows("manifest_records"), 0);
        auto vault = snapshot(dir / "vault");
        if (c.kept) {
            EXPECT_EQ(vault, (std::map<std::string, std::string>{{stored.filename().string(), left_text}}));
        } else {
            EXPECT_TRUE(vault.empty());
            // Imported again, the note is stored once, under its own name.
            enqueue({source}, {.template_name = "notes"});
            drain();
            vault = snapshot(dir / "vault");
            ASSERT_EQ(vault.size(), 1u);
            EXPECT_EQ(vault.begin()->first, stored.filename().string());
        }
        // Every case uses the same source text, so a record left over would turn the next case's
        // note into a duplicate, and a file left over would show up in its snapshot.
        std::filesystem::remove_all(dir / "vault");
        std::filesystem::create_directories(dir / "vault");
        ASSERT_TRUE(connect().execute("DELETE FROM manifest_records").ok());
    }
}

}  // namespace
}  // namespace pelmarin
