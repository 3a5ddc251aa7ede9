// jobs list, show and retry run by the built program against a database filled here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/time.hpp"
#include "db/app_context.hpp"
#include "db/db_test_support.hpp"
#include "queue/repository/queue_repository.hpp"
#include "support/program_run.hpp"

namespace pelmarin {
namespace {

using testing::query_rows;

// A line break at the very end adds no empty last line: "a\nb\n" gives two lines, and empty text
// gives none. Empty lines in between are kept, so the line counts and indexes in the tests include
// them.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further line break, end is npos and the length is huge; substr then stops at
        // the end of the text.
        lines.push_back(text.substr(start, end - start));
        // Needed because npos + 1 wraps to 0, which would start again from the first line without
        // end.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The parse result is dereferenced unchecked, so pass only well-formed times.
UtcTime at(const std::string& text) { return *parse_rfc3339(text); }

class JobsCommandRun : public testing::ProgramRunFixture {
protected:
    // The base set-up runs before app_data_ is read. A fatal failure here makes gtest skip the
    // test body, so the tests can rely on ctx_.
    void SetUp() override {
        ProgramRunFixture::SetUp();
        auto ctx = load_app_context_in(app_data_);
        ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
        ctx_ = std::move(*ctx);
    }

    // A batch of the given items' statuses; the first two created one minute apart.
    Batch add_batch(const std::string& status, std::vector<std::string> item_statuses, const std::string& created) {
        auto conn = open_queue_db(ctx_);
        // EXPECT is used throughout this method because gtest's ASSERT macros need a function that
        // returns void, and this one returns the batch.
        EXPECT_TRUE(conn.ok());
        QueueRepository repo(*conn);
        Batch batch = new_batch("cli", "default", static_cast<int64_t>(item_statuses.size()));
        batch.status = status;
        // Both times are equal, which the JSON expectation of the list test relies on.
        batch.created_at = batch.updated_at = at(created);
        EXPECT_TRUE(repo.insert_batch(batch).ok());
        QueueEvent queued = new_event("batch", batch.batch_id, "batch.queued",
                                      {{"source", "cli"}, {"source_count", item_statuses.size()}, {"target_id", "default"}});
        // Fixing the time lets the show test compare this event's whole line. The item events
        // below keep the time new_event gave them, so only parts of their lines are compared.
        queued.created_at = batch.created_at;
        EXPECT_TRUE(repo.insert_event(queued).ok());
        int n = 0;
        for (const std::string& item_status : item_statuses) {
            QueueItem item = new_queue_item(batch.batch_id, "default", "/in/file" + std::to_string(n) + ".md");
            item.status = item_status;
            // The counter rises here, after the path was built: file0.md is created one second
            // after the batch, file1.md two seconds after. Distinct times make ORDER BY created_at
            // give the items in the order they were passed.
            item.created_at = item.updated_at = at(created) + std::chrono::seconds(++n);
            // Only failed items carry an error and only successful ones a stored path, so other
            // statuses leave these fields unset. The paths are just text; no file is written for
            // them.
            if (item_status == "failed") {
                item.error_code = "E_SIZE_LIMIT";
                item.error_message = "file exceeds max size";
            }
            if (item_status == "success") item.stored_path = "/vault/file.md";
            EXPECT_TRUE(repo.insert_item(item).ok());
            EXPECT_TRUE(repo.insert_event(new_event("item", item.item_id, "item.queued",
                                                    {{"batch_id", batch.batch_id}, {"source_path", item.source_path},
                                                     {"target_id", "default"}}))
                            .ok());
        }
        return batch;
    }

    // Kept for the whole test so that add_batch and the later checks open the same database that
    // the program is run against.
    AppContext ctx_;
};

TEST_F(JobsCommandRun, ListShowsNewestFirstInTableAndJson) {
    // The older batch is inserted first, so output in insertion order would fail the test.
    const Batch older = add_batch("success", {"success"}, "2026-05-06T06:28:45.120+00:00");
    const Batch newer = add_batch("failed", {"failed", "failed"}, "2026-05-07T10:00:00+00:00");

    auto r = pelmarin({"jobs", "list"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The ids fill their 36-character column exactly, and the count is aligned to the right under
    // "items".
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "batch_id                              status              items  target        created_at",
                  newer.batch_id + "  failed                  2  default       2026-05-07 10:00:00 UTC",
                  older.batch_id + "  success                 1  default       2026-05-06 06:28:45.120 UTC"}));
    // The table is the default form, so the flag changes nothing.
    EXPECT_EQ(pelmarin({"jobs", "list", "--table"}).out, r.out);

    r = pelmarin({"jobs", "list", "--json"});
    EXPECT_EQ(r.exit_code, 0);
    const auto list = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(list.size(), 2u);
    // ordered_json keeps keys as they were read, so comparing the dumps checks the key order as
    // well as the values.
    EXPECT_EQ(list[0].dump(), nlohmann::ordered_json({{"batch_id", newer.batch_id},
                                                      {"status", "failed"},
                                                      {"source_count", 2},
                                                      {"target_id", "default"},
                                                      {"created_at", "2026-05-07T10:00:00+00:00"},
                                                      {"updated_at", "2026-05-07T10:00:00+00:00"}})
                                  .dump());
    // Checks the indentation by two spaces, which is lost once the text is parsed.
    EXPECT_EQ(r.out.substr(0, 8), "[\n  {\n  ");

    // The filter ignores case: FAILED finds the batch stored as failed.
    r = pelmarin({"jobs", "list", "--status", "FAILED", "--json"});
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 1u);
    r = pelmarin({"jobs", "list", "--limit", "1"});
    // Two lines are the header and one batch.
    EXPECT_EQ(lines_of(r.out).size(), 2u);
    // A limit of 0 means no rows, not no limit, and the output is still valid JSON.
    r = pelmarin({"jobs", "list", "--limit", "0", "--json"});
    EXPECT_EQ(r.out, "[]\n");
}

TEST_F(JobsCommandRun, ShowPrintsTheBatchItemsAndEvents) {
    const Batch batch = add_batch("partially_undone", {"success", "failed"}, "2026-05-06T06:28:45+00:00");
    auto r = pelmarin({"jobs", "show", batch.batch_id});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    // Five lines about the batch, the table header, two items and three events make 11; the
    // indexes below depend on this layout.
    ASSERT_EQ(lines.size(), 11u) << r.out;
    EXPECT_EQ(lines[0], "Batch: " + batch.batch_id);
    EXPECT_EQ(lines[1], "Status: partially_undone");
    EXPECT_EQ(lines[2], "Source: cli");
    EXPECT_EQ(lines[3], "Target: default");
    EXPECT_EQ(lines[4], "Items: 2");
    EXPECT_EQ(lines[5].substr(0, 7), "item_id");
    // The search starts after the item id, which is made anew in each run.
    EXPECT_NE(lines[6].find("  success                 default       /in/file0.md                      /vault/file.md"),
              std::string::npos)
        << lines[6];
    // The expected ending is 37 characters long: two spaces between columns and 35 of error text.
    // The error column is last and has no padding after it.
    EXPECT_EQ(lines[7].substr(lines[7].size() - 37), "  E_SIZE_LIMIT: file exceeds max size") << lines[7];
    EXPECT_EQ(lines[8], "event 2026-05-06 06:28:45 UTC batch.queued "
                        R"({"source":"cli","source_count":2,"target_id":"default"})");
    EXPECT_EQ(lines[9].rfind("event ", 0), 0u);
    EXPECT_NE(lines[9].find(R"( item.queued {"batch_id":")"), std::string::npos);
    EXPECT_NE(lines[10].find(R"("source_path":"/in/file1.md")"), std::string::npos);

    r = pelmarin({"jobs", "show", batch.batch_id, "--json"});
    EXPECT_EQ(r.exit_code, 0);
    const auto detail = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : detail.items()) keys.push_back(key);
    // The JSON detail has neither the batch's target nor its events, though the text form prints
    // both.
    EXPECT_EQ(keys, (std::vector<std::string>{"batch_id", "status", "source", "source_count", "created_at",
                                              "updated_at", "items"}));
    ASSERT_EQ(detail["items"].size(), 2u);
    EXPECT_EQ(detail["items"][0]["stored_path"], "/vault/file.md");
    // An unset path is printed as null, so the key stays present.
    EXPECT_TRUE(detail["items"][1]["stored_path"].is_null());
    EXPECT_EQ(detail["items"][1]["error_message"], "file exceeds max size");
}

TEST_F(JobsCommandRun, RetryRequeuesFailedItemsWithAnEventEach) {
    const Batch batch = add_batch("failed", {"failed", "success", "failed"}, "2026-05-06T06:28:45+00:00");
    auto r = pelmarin({"jobs", "retry", batch.batch_id});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Retried items: 2\n");

    auto conn = open_queue_db(ctx_);
    ASSERT_TRUE(conn.ok());
    // A retry also clears the error code, and leaves the successful item alone. query_rows gives
    // SQL NULL as the text "NULL".
    EXPECT_EQ(query_rows(*conn, "SELECT status, error_code FROM items ORDER BY created_at"),
              (std::vector<std::vector<std::string>>{{"queued", "NULL"}, {"success", "NULL"}, {"queued", "NULL"}}));
    const auto events = query_rows(
        *conn, "SELECT payload_json FROM events WHERE event_type = 'item.retry_queued' ORDER BY created_at");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0][0], R"({"batch_id":")" + batch.batch_id + R"(","status":"queued"})");

    // The first retry left no failed item, so a second one queues nothing and adds nothing to the
    // count.
    r = pelmarin({"jobs", "retry", batch.batch_id});
    EXPECT_EQ(r.out, "Retried items: 0\n");
}

TEST_F(JobsCommandRun, RefusedInputEndsWithItsErrorLineAndPrintsNothingElse) {
    add_batch("failed", {"failed"}, "2026-05-06T06:28:45+00:00");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The flag conflict is reported before the batch is looked up: "x" does not exist, yet the
    // error is about the flags. A status is put in lower case before it is checked, hence "bogus"
    // in the message.
    const std::vector<Case> cases = {
        {{"jobs", "list", "--json", "--table"}, "ERROR [2]: --json and --table cannot be used together\n"},
        {{"jobs", "show", "x", "--json", "--table"}, "ERROR [2]: --json and --table cannot be used together\n"},
        {{"jobs", "list", "--status", "Bogus"}, "ERROR [2]: unsupported status filter: bogus\n"},
        {{"jobs", "list", "--status", "undo_skipped_modified"},
         "ERROR [2]: unsupported status filter: undo_skipped_modified\n"},
        {{"jobs", "show", "no-such-batch"}, "ERROR [2]: Query returned no rows\n"},
        {{"jobs", "retry", "no-such-batch"}, "ERROR [2]: Query returned no rows\n"},
    };
    for (const Case& c : cases) {
        const auto r = pelmarin(c.args);
        EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err);
    }
    auto conn = open_queue_db(ctx_);
    ASSERT_TRUE(conn.ok());
    // The stored item is still failed, so none of the refused commands changed it.
    EXPECT_EQ(query_rows(*conn, "SELECT status FROM items"), (std::vector<std::vector<std::string>>{{"failed"}}));
}

TEST_F(JobsCommandRun, ChineseCatalogTextsAndUnchangedTables) {
    const Batch batch = add_batch("queued", {"queued"}, "2026-05-06T06:28:45+00:00");
    std::string config = read_text(app_data_ / "config.toml");
    // The 8 is the length of "[import]", which is put back with the language line under it. The
    // section must already be in the file: otherwise find gives npos and replace throws
    // std::out_of_range.
    config.replace(config.find("[import]"), 8, "[import]\nlanguage = \"zh-CN\"");
    write_text(app_data_ / "config.toml", config);
    const auto r = pelmarin({"jobs", "show", batch.batch_id});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    EXPECT_EQ(lines[0], "批次: " + batch.batch_id);
    // Labels follow the language, but column headers stay in English.
    EXPECT_EQ(lines[5].substr(0, 7), "item_id");
}

}  // namespace
}  // namespace pelmarin
