/*
 * Exercises the queue's storage layer on a real database: batches, items, events and manifest
 * records are written through the repository, then checked through its own reads and with direct
 * SQL. The fixture sets up a database in a temporary folder for each test and keeps one
 * connection, which the repository and the raw queries share. Most item tests add a batch, hang
 * items on its id and then move them through their statuses. Where order matters, times are set by
 * hand as offsets from a fixed start and rows are inserted out of order, so insertion order cannot
 * pass for the right sorting.
 */
#include "queue/repository/queue_repository.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "db/db_test_support.hpp"

namespace pelmarin {
namespace {

using namespace std::chrono;
using testing::config_in;
using testing::query_rows;
using testing::TempFolder;

// A whole second in the past: it is stored without a fraction, and a row stamped with the current
// time by an update compares greater than it.
const UtcTime t0 = sys_days{2024y / 1 / 2} + 3h + 4min + 5s;

class Repository : public ::testing::Test {
protected:
    void SetUp() override {
        auto ctx = init_database(config_in(dir_.path()));
        ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
        auto conn = open_queue_db(*ctx);
        ASSERT_TRUE(conn.ok()) << conn.error().full_message();
        // conn_ has to be filled before repo_, which is built from it. The context is local to
        // this function and is gone while the tests run.
        conn_.emplace(std::move(conn).value());
        repo_.emplace(*conn_);
    }

    QueueRepository& repo() { return *repo_; }
    SqliteConnection& conn() { return *conn_; }

    // Unwraps a result inside an expression. It uses EXPECT because an ASSERT needs a void
    // function, and error() is evaluated only on failure, as gtest runs the streamed part just in
    // that branch.
    template <class T>
    static T ok(Result<T> r) {
        EXPECT_TRUE(r.ok()) << r.error().full_message();
        return std::move(r).value();
    }
    static void ok(Status s) { EXPECT_TRUE(s.ok()) << s.error().full_message(); }

    // Both times are set to the given value, so a test can fix the sort order or notice a later
    // write to updated_at. The source count is 1 however many items the test adds afterwards.
    Batch add_batch(const std::string& target = "default", UtcTime at = t0) {
        Batch b = new_batch(BatchSource::cli, target, 1);
        b.created_at = b.updated_at = at;
        ok(repo().insert_batch(b));
        return b;
    }
    // The status is inserted as it is, without passing through the repository's transitions, so a
    // test can start from any state. The returned copy does not follow later changes in the table.
    QueueItem add_item(const Batch& batch, std::string_view status = ItemStatus::queued, UtcTime at = t0,
                       const std::string& target = "default") {
        QueueItem i = new_queue_item(batch.batch_id, target, "/in/file.md");
        i.status = std::string(status);
        i.created_at = i.updated_at = at;
        ok(repo().insert_item(i));
        return i;
    }
    // Indexing [0][0] needs the item to exist; an unknown id would give an empty result.
    std::string item_status(const std::string& id) {
        return query_rows(conn(), "SELECT status FROM items WHERE item_id = '" + id + "'")[0][0];
    }
    std::string batch_status(const std::string& id) { return ok(repo().get_batch(id)).status; }

    // Members are destroyed in reverse order, so the repository and the connection are gone before
    // the temporary folder is removed.
    TempFolder dir_;
    std::optional<SqliteConnection> conn_;
    std::optional<QueueRepository> repo_;
};

TEST_F(Repository, ItemRoundTripKeepsEveryFieldAndTimeToTheTick) {
    Batch batch = add_batch();
    QueueItem item = new_queue_item(batch.batch_id, "default", "/in/report.final.PDF");
    // Stored with nine fraction digits, ".123456700", while the whole second of updated_at is
    // stored with none; both forms have to read back to the same time.
    item.created_at = t0 + 123456700ns;
    item.updated_at = t0 + 1s;
    item.stage = "hashing";
    // Larger than 32 bits can hold, so a narrowed column read or bind would change the value.
    item.source_size = 1234567890123;
    item.sha256 = "sha-source";
    item.stored_sha256 = "sha-stored";
    item.stored_path = "/vault/report.final.PDF";
    item.duplicate_of = "record-1";
    item.error_code = "E_HASH_FAILED";
    item.error_message = "boom";
    item.cli_tags = "a,b";
    item.import_subfolder = "sub";
    item.template_name = "documents";
    ok(repo().insert_item(item));

    auto items = ok(repo().items_of_batch(batch.batch_id));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], item);

    // Each field lands in its own column although the table stores the newer four at its end.
    auto stored = query_rows(conn(), "SELECT stored_sha256, stored_path, cli_tags, import_subfolder, template_name, "
                                     "created_at, updated_at FROM items");
    EXPECT_EQ(stored[0], (std::vector<std::string>{"sha-stored", "/vault/report.final.PDF", "a,b", "sub", "documents",
                                                   "2024-01-02T03:04:05.123456700+00:00",
                                                   "2024-01-02T03:04:06+00:00"}));

    EXPECT_EQ(ok(repo().get_batch(batch.batch_id)), batch);
}

TEST_F(Repository, WholeSecondSortsBeforeLaterTimesOfThatSecond) {
    Batch batch = add_batch();
    // Times are stored as text. After the same seconds a whole second continues with "+" (0x2B)
    // and a fraction with "." (0x2E), so "05+00:00" sorts before "05.001". The later item is
    // inserted first to rule out insertion order.
    QueueItem later = add_item(batch, ItemStatus::queued, t0 + 1ms);
    QueueItem whole = add_item(batch, ItemStatus::queued, t0);
    auto items = ok(repo().items_of_batch(batch.batch_id));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].item_id, whole.item_id);
    EXPECT_EQ(items[1].item_id, later.item_id);
}

TEST_F(Repository, EventPayloadStoredCompactAndSortedAndReadBack) {
    // The keys are given in the order status, error_code, error_message; the stored text has them
    // sorted, since nlohmann's default object keeps its keys in order.
    QueueEvent first = new_event(EntityType::item, "item-1", EventType::item_failed,
                                 {{"status", "failed"}, {"error_code", "E_HASH_FAILED"}, {"error_message", "m"}});
    first.created_at = t0;
    QueueEvent second = new_event(EntityType::item, "item-1", EventType::item_retry_queued, nlohmann::json::object());
    second.created_at = t0 + 1s;
    // Shares the id "item-1" but has another entity type, so the read must match on both type and
    // id to leave it out.
    QueueEvent other = new_event(EntityType::batch, "item-1", EventType::batch_queued, {{"a", 1}});
    // The later event goes in first, so the order expected below can come only from created_at.
    ok(repo().insert_event(second));
    ok(repo().insert_event(first));
    ok(repo().insert_event(other));

    EXPECT_EQ(query_rows(conn(), "SELECT payload_json FROM events WHERE event_id = '" + first.event_id + "'")[0][0],
              R"({"error_code":"E_HASH_FAILED","error_message":"m","status":"failed"})");
    auto events = ok(repo().events_of_entity("item", "item-1"));
    EXPECT_EQ(events, (std::vector<QueueEvent>{first, second}));
}

TEST_F(Repository, StoredRowsThatDoNotFitTheirRecordFailTheRead) {
    Batch batch = add_batch();
    // SQLite lets a column hold values of other types, so the damage can be stored. A text that is
    // no time is a conversion error; text in a number column or a blob in a text column is an
    // invalid type. The index counts the columns from zero.
    struct Case {
        const char* damage;
        const char* message;
    } cases[] = {
        {"UPDATE batches SET created_at = 'yesterday'", "Conversion error from type Text at index: 5"},
        {"UPDATE batches SET source_count = 'three'", "Invalid column type Text at index: 4, name: source_count"},
        {"UPDATE batches SET status = X'41'", "Invalid column type Blob at index: 3, name: status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        ok(conn().execute(c.damage));
        auto read = repo().list_batches(10);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().root().text, c.message);
        EXPECT_NE(read.error().find_cause(ErrorKind::Database), nullptr);
        // Replaces the damaged row with the good one, so that the next case has just its own
        // damage to report.
        ok(conn().execute("DELETE FROM batches"));
        ok(repo().insert_batch(batch));
    }

    // White space around the JSON value is accepted, but anything else after it makes the read
    // fail, even when a complete object comes first.
    struct Payload {
        const char* text;
        bool reads;
    } payloads[] = {{" {\"a\":1}\r\n\t", true}, {"{\"a\":1} x", false}, {"not json", false}};
    for (const auto& p : payloads) {
        SCOPED_TRACE(p.text);
        ok(conn().execute("DELETE FROM events"));
        // Written with plain SQL because insert_event takes a parsed payload and could not store
        // broken text. The payload is the fifth column, hence index 4 in the expected message.
        auto stmt = ok(conn().prepare("INSERT INTO events VALUES ('e', 'item', 'i', 'item.failed', ?1, ?2)"));
        ok(stmt.bind_all(p.text, "2024-01-01T00:00:00+00:00"));
        ok(stmt.run());
        auto read = repo().events_of_entity("item", "i");
        EXPECT_EQ(read.ok(), p.reads);
        if (read.ok()) EXPECT_EQ(read->at(0).payload, nlohmann::json({{"a", 1}}));
        else EXPECT_EQ(read.error().root().text, "Conversion error from type Text at index: 4");
    }
}

TEST_F(Repository, UpdatesOfMissingRowsNameWhatWasMissing) {
    Batch batch = add_batch();
    QueueItem item = add_item(batch);
    // Joins status and time of the items into one text, which is compared again at the end: a call
    // that changed the existing item instead of failing would alter it.
    const std::string before = query_rows(conn(), "SELECT group_concat(status || updated_at) FROM items")[0][0];

    struct Case {
        const char* what;
        std::function<Status()> op;
        const char* message;
    } cases[] = {
        {"set_item_stage", [&] { return repo().set_item_stage("nope", ItemStage::hashing); }, "item not found: nope"},
        {"set_item_hash", [&] { return repo().set_item_hash("nope", "h", 1); }, "item not found: nope"},
        {"mark_item_success", [&] { return repo().mark_item_success("nope", "/p", "h"); }, "item not found: nope"},
        {"mark_item_duplicate", [&] { return repo().mark_item_duplicate("nope", "r"); }, "item not found: nope"},
        {"mark_item_failed", [&] { return repo().mark_item_failed("nope", ErrorCode::hash_failed, "m"); },
         "item not found: nope"},
        {"mark_item_undone", [&] { return repo().mark_item_undone("nope"); }, "item not found: nope"},
        {"mark_item_undo_skipped", [&] { return repo().mark_item_undo_skipped("nope", "m"); }, "item not found: nope"},
        {"set_batch_status", [&] { return repo().set_batch_status("gone", BatchStatus::running); },
         "batch not found: gone"},
        {"refresh_batch_status", [&] { return repo().refresh_batch_status("gone"); }, "batch not found: gone"},
        {"mark_batch_running", [&] { return repo().mark_batch_running("gone", std::nullopt); },
         "batch not found: gone"},
        {"delete_manifest_record", [&] { return repo().delete_manifest_record("rec"); }, "record not found: rec"},
    };
    // An UPDATE or DELETE that matches no row is a success for SQLite, so these messages depend on
    // the repository noticing that nothing was changed. The error therefore has no database cause
    // in its chain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Status s = c.op();
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().full_message(), c.message);
        EXPECT_EQ(s.error().find_cause(ErrorKind::Database), nullptr);
    }
    EXPECT_EQ(query_rows(conn(), "SELECT group_concat(status || updated_at) FROM items")[0][0], before);
    EXPECT_EQ(batch_status(batch.batch_id), "queued");
    // Unlike delete_manifest_record, this call reports a count, and finding nothing to delete is a
    // normal result of 0.
    EXPECT_EQ(ok(repo().delete_manifest_records_of_item(item.target_id, "h", item.item_id)), 0);
}

TEST_F(Repository, MissingBatchIsTheNoRowsFailure) {
    auto batch = repo().get_batch("gone");
    ASSERT_FALSE(batch.ok());
    EXPECT_EQ(batch.error().full_message(), "Query returned no rows");
    // The error answers to the specific kind and to the general database kind, so callers can test
    // for either one.
    EXPECT_NE(batch.error().find_cause(ErrorKind::DatabaseNoRows), nullptr);
    EXPECT_NE(batch.error().find_cause(ErrorKind::Database), nullptr);

    // A missing batch is an error here too, different from an existing batch without failed items,
    // which gives an empty list.
    auto requeued = repo().requeue_failed_items("gone");
    ASSERT_FALSE(requeued.ok());
    EXPECT_TRUE(requeued.error().is_no_rows());
}

TEST_F(Repository, UpdatesSetTheirColumnsAndClearTheStage) {
    Batch batch = add_batch();
    QueueItem item = add_item(batch);
    // Reads the columns in a fixed order: status, stage, source hash and size, stored path and
    // hash, duplicate_of, then the error code and message. The rows below follow that order.
    auto row = [&] {
        return query_rows(conn(), "SELECT status, stage, sha256, source_size, stored_path, stored_sha256, duplicate_of, "
                                  "error_code, error_message FROM items WHERE item_id = '" + item.item_id + "'")[0];
    };
    using Row = std::vector<std::string>;
    // Setting a stage also moves the queued item to "running"; no separate call does that.
    ok(repo().set_item_stage(item.item_id, ItemStage::validating));
    EXPECT_EQ(row(), (Row{"running", "validating", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}));
    // Storing the hash and size leaves the status and stage alone, while the mark calls that end
    // an item's processing set the stage back to NULL.
    ok(repo().set_item_hash(item.item_id, "abc", 42));
    EXPECT_EQ(row(), (Row{"running", "validating", "abc", "42", "NULL", "NULL", "NULL", "NULL", "NULL"}));
    ok(repo().mark_item_duplicate(item.item_id, "rec-1"));
    EXPECT_EQ(row(), (Row{"duplicate", "NULL", "abc", "42", "NULL", "NULL", "rec-1", "NULL", "NULL"}));
    // A stage set on an item that has left "running" puts it back there.
    ok(repo().set_item_stage(item.item_id, ItemStage::copying));
    EXPECT_EQ(row(), (Row{"running", "copying", "abc", "42", "NULL", "NULL", "rec-1", "NULL", "NULL"}));
    ok(repo().set_item_stage(item.item_id, ItemStage::frontmatter));
    EXPECT_EQ(row(), (Row{"running", "frontmatter", "abc", "42", "NULL", "NULL", "rec-1", "NULL", "NULL"}));
    ok(repo().mark_item_failed(item.item_id, ErrorCode::copy_failed, "disk full"));
    EXPECT_EQ(row(), (Row{"failed", "NULL", "abc", "42", "NULL", "NULL", "rec-1", "E_COPY_FAILED", "disk full"}));
    // Success does not wipe what earlier steps left: the failure's code and message and the
    // duplicate_of value stay in the row.
    ok(repo().mark_item_success(item.item_id, "/vault/x.md", "def"));
    EXPECT_EQ(row(), (Row{"success", "NULL", "abc", "42", "/vault/x.md", "def", "rec-1", "E_COPY_FAILED", "disk full"}));
    ok(repo().mark_item_undo_skipped(item.item_id, "modified"));
    EXPECT_EQ(row(),
              (Row{"undo_skipped_modified", "NULL", "abc", "42", "/vault/x.md", "def", "rec-1", "E_UNDO_MODIFIED",
                   "modified"}));
    // Undone clears both error columns, here the ones set by the skipped undo, but keeps the
    // hashes, the stored path and duplicate_of.
    ok(repo().mark_item_undone(item.item_id));
    EXPECT_EQ(row(), (Row{"undone", "NULL", "abc", "42", "/vault/x.md", "def", "rec-1", "NULL", "NULL"}));

    // An update to the values a row already has still counts as finding it.
    ok(repo().mark_item_undone(item.item_id));
    ok(repo().set_batch_status(batch.batch_id, BatchStatus::partially_undone));
    ok(repo().set_batch_status(batch.batch_id, BatchStatus::partially_undone));

    auto stored = ok(repo().items_of_batch(batch.batch_id))[0];
    // The updates stamp updated_at with the current time and leave created_at as it was inserted.
    EXPECT_EQ(stored.created_at, t0);
    EXPECT_GT(stored.updated_at, t0);
}

// The claim hands over the batch's status as it read it; a batch seen running is left as it is,
// and one that another processor set running since the claim is not written again either.
TEST_F(Repository, MarkBatchRunningWritesOnlyABatchNotYetRunning) {
    // In the third case the caller still holds "queued" although the row already says "running".
    // Trusting the value from the claim alone would write the row again, so the stored status has
    // to count as well.
    struct Case {
        const char* name;
        std::string_view stored;
        std::optional<std::string> at_claim;
        bool written;
    } cases[] = {
        {"queued", BatchStatus::queued, std::string(BatchStatus::queued), true},
        {"seen running", BatchStatus::running, std::string(BatchStatus::running), false},
        {"set running since the claim", BatchStatus::running, std::string(BatchStatus::queued), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch = add_batch();
        ok(repo().set_batch_status(batch.batch_id, c.stored));
        // set_batch_status has just stamped the row, so the time is set back to t0. The statement
        // has no WHERE and also resets the batches of earlier cases, which are no longer looked
        // at.
        ASSERT_TRUE(conn().execute("UPDATE batches SET updated_at = '" + format_rfc3339(t0) + "'").ok());
        ok(repo().mark_batch_running(batch.batch_id, c.at_claim));
        const Batch after = ok(repo().get_batch(batch.batch_id));
        EXPECT_EQ(after.status, "running");
        // The status ends as "running" in each case, so updated_at is the one sign of whether a
        // write took place.
        if (c.written)
            EXPECT_GT(after.updated_at, t0);
        else
            EXPECT_EQ(after.updated_at, t0);
    }
}

TEST_F(Repository, RefreshRuleTable) {
    using S = ItemStatus;
    // The cases follow an order of precedence. A running item, or a queued one beside a success or
    // failure, gives "running"; queued items otherwise give "queued". Next come undo's states:
    // "undone" needs an undone item and neither a success nor a skipped undo, else the batch is
    // "partially_undone". After that a failure outweighs a success and a success outweighs
    // duplicates. A batch without items counts as "failed".
    struct Case {
        std::vector<std::string_view> items;
        const char* status;
    } cases[] = {
        {{S::success, S::success}, "success"},
        {{S::failed, S::success, S::success}, "failed"},
        {{S::duplicate, S::duplicate}, "duplicate"},
        {{S::queued, S::success}, "running"},
        {{S::queued, S::failed}, "running"},
        {{S::queued, S::queued}, "queued"},
        {{S::queued, S::undone}, "queued"},
        {{S::running, S::queued}, "running"},
        {{S::running, S::failed}, "running"},
        {{}, "failed"},
        {{S::duplicate, S::success}, "success"},
        {{S::duplicate, S::failed}, "failed"},
        // Undo's states: a batch whose items were taken back stays undone, whoever refreshes it.
        {{S::undone, S::undone}, "undone"},
        {{S::undone, S::duplicate, S::failed}, "undone"},
        {{S::undone, S::success}, "partially_undone"},
        {{S::undone, S::undo_skipped_modified}, "partially_undone"},
        {{S::undo_skipped_modified, S::undo_skipped_modified}, "partially_undone"},
        {{S::undo_skipped_modified, S::failed}, "partially_undone"},
        {{S::undone, S::running}, "running"},
        {{S::undo_skipped_modified, S::queued}, "queued"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh batch in the same database, so the refresh must look at the items
        // of its own batch alone.
        Batch batch = add_batch();
        std::string shown;
        for (auto status : c.items) {
            add_item(batch, status);
            shown += std::string(status) + " ";
        }
        SCOPED_TRACE(shown);
        ok(repo().refresh_batch_status(batch.batch_id));
        EXPECT_EQ(batch_status(batch.batch_id), c.status);
    }
}

TEST_F(Repository, RequeueKeepsHashesAndPathsAndRefreshesTheBatch) {
    Batch batch = add_batch();
    QueueItem failed = add_item(batch);
    QueueItem done = add_item(batch, ItemStatus::queued, t0 + 1s);
    // Takes one item through hash, success, duplicate and failure so that each of its columns
    // holds a value when it is re-queued; otherwise a column that was wrongly cleared could not be
    // noticed.
    ok(repo().set_item_stage(failed.item_id, ItemStage::copying));
    ok(repo().set_item_hash(failed.item_id, "abc", 42));
    ok(repo().mark_item_success(failed.item_id, "/vault/a.md", "def"));
    ok(repo().mark_item_duplicate(failed.item_id, "rec-1"));
    ok(repo().set_item_stage(failed.item_id, ItemStage::frontmatter));
    ok(repo().mark_item_failed(failed.item_id, ErrorCode::frontmatter_failed, "bad yaml"));
    ok(repo().mark_item_success(done.item_id, "/vault/b.md", "ghi"));
    ok(repo().refresh_batch_status(batch.batch_id));
    ASSERT_EQ(batch_status(batch.batch_id), "failed");

    // Only the failed item's id comes back. Its status, stage and error columns are reset, while
    // the hashes, paths and duplicate_of from the earlier run stay.
    EXPECT_EQ(ok(repo().requeue_failed_items(batch.batch_id)), std::vector<std::string>{failed.item_id});
    auto row = query_rows(conn(), "SELECT status, stage, error_code, error_message, sha256, source_size, duplicate_of, "
                                  "stored_path, stored_sha256 FROM items WHERE item_id = '" + failed.item_id + "'")[0];
    EXPECT_EQ(row, (std::vector<std::string>{"queued", "NULL", "NULL", "NULL", "abc", "42", "rec-1", "/vault/a.md",
                                             "def"}));
    EXPECT_EQ(item_status(done.item_id), "success");
    // The re-queue also refreshed the batch: one queued item beside one success gives "running".
    EXPECT_EQ(batch_status(batch.batch_id), "running");

    // Nothing to re-queue: nothing changes, the batch's status included (an undone batch stays
    // undone, whatever its other items say).
    ok(repo().mark_item_success(failed.item_id, "/vault/a.md", "def"));
    // Does not match the items on purpose: with two successes a refresh would give "success". The
    // unchanged status therefore shows that an empty re-queue does not refresh the batch.
    ok(repo().set_batch_status(batch.batch_id, BatchStatus::partially_undone));
    EXPECT_TRUE(ok(repo().requeue_failed_items(batch.batch_id)).empty());
    EXPECT_EQ(batch_status(batch.batch_id), "partially_undone");
}

TEST_F(Repository, OneManifestRecordPerTargetAndContent) {
    // 64 characters, the length of a SHA-256 written in hex.
    const std::string sha(64, 'c');
    ManifestRecord first = new_manifest_record("item-1", "default", "/in/a.md", "/vault/a.md", "a.md", "md", 10, sha);
    ManifestRecord again = new_manifest_record("item-2", "default", "/in/b.md", "/vault/b.md", "b.md", "md", 10, sha);
    ManifestRecord elsewhere = new_manifest_record("item-3", "other", "/in/a.md", "/v2/a.md", "a.md", "md", 10, sha);
    ok(repo().insert_manifest_record(first));
    // Another item and other paths do not help: the unique key is target and content hash
    // together. The same hash under the target "other" is accepted below.
    auto dup = repo().insert_manifest_record(again);
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().full_message(),
              "UNIQUE constraint failed: manifest_records.target_id, manifest_records.sha256");
    // The error carries SQLite's extended result code, which tells a unique violation from other
    // constraint failures.
    EXPECT_EQ(dup.error().root().code, SQLITE_CONSTRAINT_UNIQUE);
    ok(repo().insert_manifest_record(elsewhere));

    EXPECT_EQ(ok(repo().find_manifest_record("default", sha)), (ManifestMatch{first.record_id, "/vault/a.md"}));
    // An unknown hash is a successful lookup without a value, not an error.
    EXPECT_EQ(ok(repo().find_manifest_record("default", std::string(64, 'd'))), std::nullopt);
    EXPECT_EQ(ok(repo().manifest_records_of_target("default")),
              (std::vector<ManifestEntry>{{first.record_id, "/vault/a.md", "a.md", sha}}));

    // An item's record goes only with its own target, content and id.
    const struct {
        const char* target;
        std::string hash;
        const char* item;
    } others[] = {{"other", sha, "item-1"}, {"default", std::string(64, 'd'), "item-1"}, {"default", sha, "item-3"}};
    for (const auto& other : others) {
        SCOPED_TRACE(std::string(other.target) + " " + other.item);
        EXPECT_EQ(ok(repo().delete_manifest_records_of_item(other.target, other.hash, other.item)), 0);
    }
    EXPECT_EQ(ok(repo().delete_manifest_records_of_item("default", sha, "item-1")), 1);
    ok(repo().delete_manifest_record(elsewhere.record_id));
    EXPECT_TRUE(ok(repo().manifest_records_of_target("default")).empty());
    EXPECT_TRUE(ok(repo().manifest_records_of_target("other")).empty());
}

// Undo removes one item's record at a time: each removal reads a few pages of the table's
// unique index, not the whole table, so that an undo's cost does not grow with the database.
TEST_F(Repository, AnItemsRecordIsDeletedWithoutReadingTheOtherRecords) {
    // Pads the number with zeros on the left to 64 characters, so "2500" becomes 60 zeros followed
    // by 2500 and each record gets its own hash.
    const auto hash = [](const std::string& n) { return std::string(64 - n.size(), '0') + n; };
    {
        // One transaction for all inserts avoids 5000 separate commits. The block ends it before
        // the measuring starts.
        auto transaction = SqliteTransaction::begin(conn());
        ASSERT_TRUE(transaction.ok());
        for (int i = 0; i < 5000; ++i) {
            const std::string n = std::to_string(i);
            ok(repo().insert_manifest_record(new_manifest_record("item-" + n, "default", "/in/" + n + ".md",
                                                                 "/vault/notes/" + n + ".md", n + ".md", "md", 10,
                                                                 hash(n))));
        }
        ok(transaction->commit());
    }
    int pages = 0;
    int highwater = 0;
    // The last argument, 1, resets the connection's counter, so the page reads of the inserts do
    // not count; the values returned here are not used.
    sqlite3_db_status(conn().handle(), SQLITE_DBSTATUS_CACHE_HIT, &pages, &highwater, 1);
    sqlite3_db_status(conn().handle(), SQLITE_DBSTATUS_CACHE_MISS, &pages, &highwater, 1);

    EXPECT_EQ(ok(repo().delete_manifest_records_of_item("default", hash("2500"), "item-2500")), 1);

    int hits = 0;
    int misses = 0;
    sqlite3_db_status(conn().handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highwater, 0);
    sqlite3_db_status(conn().handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highwater, 0);
    // A page request is either a cache hit or a miss, so the sum is the number of pages asked for.
    // 5000 records of more than 100 bytes fill over 120 pages at SQLite's default page size of
    // 4096 bytes, so a full scan would go well past 50.
    EXPECT_LT(hits + misses, 50);
    EXPECT_EQ(query_rows(conn(), "SELECT COUNT(*) FROM manifest_records")[0][0], "4999");
}

TEST_F(Repository, NextQueuedItemIsTheOldestAndStaysUntilItsStatusChanges) {
    EXPECT_EQ(ok(repo().next_queued_item()), std::nullopt);
    Batch batch = add_batch();
    add_item(batch, ItemStatus::queued, t0 + 2s);
    QueueItem oldest = add_item(batch, ItemStatus::queued, t0 + 1s);
    // The oldest item of all has failed, so age alone must not decide which item comes next.
    add_item(batch, ItemStatus::failed, t0);
    add_item(batch, ItemStatus::queued, t0 + 3s);
    EXPECT_EQ(ok(repo().next_queued_item())->item_id, oldest.item_id);
    // Asking again gives the same item because this call just looks. Taking an item out of the
    // queue is the claim's work, tested next.
    EXPECT_EQ(ok(repo().next_queued_item())->item_id, oldest.item_id);
    EXPECT_EQ(item_status(oldest.item_id), "queued");
}

TEST_F(Repository, ClaimTakesQueuedItemsOldestFirstAndEachOnce) {
    // An empty queue is a successful result without a value, which a draining loop can use as its
    // end.
    EXPECT_EQ(ok(repo().claim_next_queued_item()), std::nullopt);
    Batch batch = add_batch();
    QueueItem second = add_item(batch, ItemStatus::queued, t0 + 2s);
    QueueItem first = add_item(batch, ItemStatus::queued, t0 + 1s);
    add_item(batch, ItemStatus::failed, t0);

    auto taken = ok(repo().claim_next_queued_item());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->item.item_id, first.item_id);
    // The returned item already shows the status the claim wrote, while batch_status is the one
    // read at the claim: claiming leaves the batch itself "queued".
    EXPECT_EQ(taken->item.status, "running");
    EXPECT_EQ(taken->item.source_path, first.source_path);
    EXPECT_EQ(taken->item.created_at, first.created_at);
    EXPECT_EQ(taken->batch_status, "queued");
    EXPECT_EQ(item_status(first.item_id), "running");

    EXPECT_EQ(ok(repo().claim_next_queued_item())->item.item_id, second.item_id);
    // The failed item is still there but is not offered, so the queue counts as empty.
    EXPECT_EQ(ok(repo().claim_next_queued_item()), std::nullopt);
}

TEST_F(Repository, BatchListsNewestFirstWithLimitAndStatus) {
    Batch old_one = add_batch("default", t0);
    Batch mid = add_batch("default", t0 + 1s);
    Batch newest = add_batch("default", t0 + 2s);
    // This stamps mid's updated_at with the current time. It is still listed after newest, so the
    // order must come from created_at.
    ok(repo().set_batch_status(mid.batch_id, BatchStatus::failed));
    auto ids = [](const std::vector<Batch>& batches) {
        std::vector<std::string> out;
        for (const auto& b : batches) out.push_back(b.batch_id);
        return out;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(ok(repo().list_batches(2))), (Ids{newest.batch_id, mid.batch_id}));
    // No status means no filter, which gives the same list as list_batches.
    EXPECT_EQ(ids(ok(repo().list_batches_by_status(2, std::nullopt))), (Ids{newest.batch_id, mid.batch_id}));
    EXPECT_EQ(ids(ok(repo().list_batches_by_status(10, std::string("queued")))), (Ids{newest.batch_id, old_one.batch_id}));
    EXPECT_EQ(ids(ok(repo().list_batches_by_status(10, std::string("failed")))), (Ids{mid.batch_id}));
    // Put into the SQL text as it is, this string would match each row; the empty list shows that
    // it is compared as a plain value.
    EXPECT_TRUE(ok(repo().list_batches_by_status(10, std::string("x' OR '1'='1"))).empty());
}

TEST_F(Repository, TargetStatsAndQueuedCount) {
    // A target without rows gives default stats, not a no-rows error.
    EXPECT_EQ(ok(repo().target_stats("default")), TargetStats{});

    Batch batch = add_batch();
    QueueItem a = add_item(batch, ItemStatus::success);
    QueueItem b = add_item(batch, ItemStatus::success);
    add_item(batch, ItemStatus::duplicate);
    add_item(batch, ItemStatus::failed);
    add_item(batch, ItemStatus::queued);
    add_item(batch, ItemStatus::queued);
    // Lies in the same batch but under another target, so the stats have to go by the item's
    // target and not by its batch.
    QueueItem other = add_item(batch, ItemStatus::success, t0, "other");

    ok(repo().insert_manifest_record(new_manifest_record(a.item_id, "default", "/in/a", "/v/a", "a", {}, 100, "h1")));
    // This record has no size and adds nothing to the total, which stays at the 100 of the first
    // record.
    ok(repo().insert_manifest_record(new_manifest_record(b.item_id, "default", "/in/b", "/v/b", "b", {}, {}, "h2")));
    ok(repo().insert_manifest_record(new_manifest_record(other.item_id, "other", "/in/c", "/w/c", "c", {}, 7, "h3")));

    auto event = [&](const QueueItem& item, std::string_view type, UtcTime at) {
        QueueEvent e = new_event(EntityType::item, item.item_id, type, nlohmann::json::object());
        e.created_at = at;
        ok(repo().insert_event(e));
    };
    event(a, EventType::item_success, t0 + 1s);
    event(b, EventType::item_success, t0 + 2s);
    // Later than both successes of this target, yet it must not move the time in the stats, which
    // follows success events alone.
    event(b, EventType::item_failed, t0 + 5s);
    event(other, EventType::item_success, t0 + 9s);

    // The expected time is t0 + 2s, 03:04:05 plus two seconds, from b's success. The failure at 5s
    // has the wrong type and the success at 9s belongs to the other target.
    EXPECT_EQ(ok(repo().target_stats("default")),
              (TargetStats{2, 100, 1, 2, 1, std::string("2024-01-02T03:04:07+00:00")}));
    EXPECT_EQ(ok(repo().count_queued_items_of_target("default")), 2);
    EXPECT_EQ(ok(repo().count_queued_items_of_target("other")), 0);
}

}  // namespace
}  // namespace pelmarin
