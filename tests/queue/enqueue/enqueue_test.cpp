/*
 * Runs the enqueue step against a real queue database in a temporary folder and checks both the
 * text it prints and the rows it stores. The fixture loads an app context for each test, writes
 * input files below "in", passes their paths to enqueue_paths with an emptied output stream and
 * reads the tables back with plain SQL. Tests change the context's config in memory before they
 * enqueue, and the next call works from that changed config. The refusal and failure tests compare
 * the summed row counts of batches, items and events with zero, so a leftover in one of the three
 * tables shows up.
 */
#include "queue/enqueue/enqueue.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/targets.hpp"
#include "db/db_test_support.hpp"
#include "queue/enqueue/input_paths.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin {
namespace {

using testing::query_rows;
using Rows = std::vector<std::vector<std::string>>;

// Files without a template have no say in the summary: {"notes", "notes", nullopt} still has one
// distinct name and gives Single. {"inbox", nullopt, "notes", "inbox"} has two, and Multiple
// leaves the name empty.
TEST(SummarizeRule, CountsOnlyTheFilesThatHaveATemplate) {
    using K = RuleSummary::Kind;
    using T = std::vector<std::optional<std::string>>;
    const std::vector<std::pair<T, RuleSummary>> cases = {
        {{}, {K::None, ""}},
        {{std::nullopt, std::nullopt}, {K::None, ""}},
        {{"notes", std::nullopt}, {K::Single, "notes"}},
        {{"notes", "notes", std::nullopt}, {K::Single, "notes"}},
        {{"notes", "inbox"}, {K::Multiple, ""}},
        {{"inbox", std::nullopt, "notes", "inbox"}, {K::Multiple, ""}},
    };
    for (const auto& [templates, expected] : cases) EXPECT_EQ(summarize_rule(templates), expected);
}

class Enqueue : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use ctx_ without
    // checking it again.
    void SetUp() override {
        auto ctx = load_app_context_in(folder_ / "app");
        ASSERT_TRUE(ctx.ok()) << ctx.error().full_message();
        ctx_ = std::move(*ctx);
    }

    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned. Calling this again with the same name rewrites the same file and gives the
    // same path.
    std::filesystem::path file(const std::string& name, const std::string& text = "content") {
        const auto path = folder_ / "in" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }

    // Each query opens its own connection, so it sees only what the enqueue has committed. The
    // check is an EXPECT because gtest's ASSERT macros need a function that returns void.
    Rows rows(const std::string& sql) {
        auto conn = open_queue_db(ctx_);
        EXPECT_TRUE(conn.ok());
        return query_rows(*conn, sql);
    }

    Result<EnqueueSummary> enqueue(std::vector<std::filesystem::path> paths,
                                   const std::optional<std::string>& target = std::nullopt,
                                   const std::optional<std::string>& template_name = std::nullopt,
                                   const std::vector<std::string>& tags = {}) {
        // Without this a second call in one test would append to the first call's text, and the
        // exact comparisons of out_ would fail.
        out_.str("");
        return enqueue_paths(ctx_, target, template_name, tags, std::move(paths), out_);
    }

    testing::TempFolder folder_;
    AppContext ctx_;
    std::ostringstream out_;
};

TEST_F(Enqueue, FilesOfTwoTargetsMakeAMixedBatchAndKeepTheirOwnTargets) {
    ASSERT_TRUE(add_target(ctx_.config, "archive", folder_ / "archive").ok());
    // Sends pdf files to "archive" while a.md falls to "default"; two different targets in one
    // call are what make the batch "mixed".
    ctx_.config.routing.push_back({{"pdf"}, "archive"});
    // With no routing rules left the files get no template, hence the NULL template_name and the
    // empty RuleSummary expected below.
    ctx_.config.routing_rules.clear();
    const auto note = file("a.md");
    const auto paper = file("b.pdf");

    auto summary = enqueue({note, paper});
    ASSERT_TRUE(summary.ok()) << summary.error().full_message();
    EXPECT_EQ(summary->target_label, "mixed");
    EXPECT_EQ(summary->queued, 2);
    EXPECT_EQ(summary->routing_rule, RuleSummary{});
    EXPECT_EQ(out_.str(), "Queued batch: " + summary->batch_id + "\nItems queued: 2\nTarget: mixed\n");

    EXPECT_EQ(rows("SELECT source, target_id, source_count, status FROM batches"),
              (Rows{{"cli", "mixed", "2", "queued"}}));
    // The expected order holds because created_at follows the order in which the paths were given.
    EXPECT_EQ(rows("SELECT target_id, source_path, status, cli_tags, template_name FROM items ORDER BY created_at"),
              (Rows{{"default", note.string(), "queued", "NULL", "NULL"},
                    {"archive", paper.string(), "queued", "NULL", "NULL"}}));
    // The payload is compared as text, so the alphabetical key order and the lack of blanks are
    // part of what is checked.
    EXPECT_EQ(rows("SELECT entity_type, event_type, payload_json FROM events WHERE entity_type = 'batch'"),
              (Rows{{"batch", "batch.queued", R"({"source":"cli","source_count":2,"target_id":"mixed"})"}}));
    const Rows item_events = rows(
        "SELECT e.payload_json, i.item_id = e.entity_id FROM events e JOIN items i ON i.item_id = e.entity_id "
        "WHERE e.event_type = 'item.queued' ORDER BY i.created_at");
    // Stops the test before item_events[1] is read from a shorter result. That second row belongs
    // to b.pdf and has to carry the item's own target, "archive", not the batch's "mixed".
    ASSERT_EQ(item_events.size(), 2u);
    EXPECT_EQ(item_events[1][0],
              R"({"batch_id":")" + summary->batch_id + R"(","source_path":")" + paper.string() + R"(","target_id":"archive"})");
}

TEST_F(Enqueue, TargetLineShowsTheNameAndTheRuleLineTheTemplates) {
    // Changes the display name while the id stays "default": the label and the printed line follow
    // the name, the batches row keeps the id.
    ctx_.config.targets.front().name = "Main";
    auto summary = enqueue({file("a.md"), file("b.txt")});
    ASSERT_TRUE(summary.ok()) << summary.error().full_message();
    EXPECT_EQ(summary->target_label, "Main");
    EXPECT_EQ(summary->routing_rule, (RuleSummary{RuleSummary::Kind::Single, "notes"}));
    EXPECT_EQ(out_.str(), "Queued batch: " + summary->batch_id + "\nItems queued: 2\nTarget: Main\nRouting rule: notes\n");
    EXPECT_EQ(rows("SELECT target_id FROM batches"), (Rows{{"default"}}));

    // The loaded rules give a.md and c.pdf different templates, so the line says "multiple"
    // instead of a name. In the call above, a.md and b.txt shared "notes".
    summary = enqueue({file("a.md"), file("c.pdf")});
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary->routing_rule.kind, RuleSummary::Kind::Multiple);
    EXPECT_NE(out_.str().find("\nRouting rule: multiple\n"), std::string::npos);
}

TEST_F(Enqueue, TagsAreStoredJoinedWithoutBlanks) {
    // The list is split and then joined again: " a, b,,c" becomes a, b and c, stored as "a,b,c". A
    // lone comma leaves no tags, which is stored as NULL and not as an empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" a, b,,c", "a,b,c"},
        {",", "NULL"},
        {"solo", "solo"},
    };
    for (const auto& [typed, stored] : cases) {
        auto summary = enqueue({file("a.md")}, std::nullopt, std::nullopt, split_comma_list(typed));
        ASSERT_TRUE(summary.ok());
        // The items of earlier cases stay in the same database, so the query has to be narrowed to
        // this call's batch.
        EXPECT_EQ(rows("SELECT cli_tags FROM items WHERE batch_id = '" + summary->batch_id + "'"), (Rows{{stored}}))
            << typed;
    }
}

TEST_F(Enqueue, ExplicitTargetOrTemplateDecidesTheItemsTemplate) {
    ASSERT_TRUE(add_target(ctx_.config, "archive", folder_ / "archive").ok());
    auto summary = enqueue({file("a.md")}, "archive");
    ASSERT_TRUE(summary.ok());
    // A target given on the command line leaves the rules' template out.
    EXPECT_EQ(rows("SELECT target_id, template_name FROM items"), (Rows{{"archive", "NULL"}}));
    EXPECT_EQ(summary->routing_rule, RuleSummary{});

    // The reverse case: without a target the template given by hand is stored in the item.
    summary = enqueue({file("a.md")}, std::nullopt, "inbox");
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(rows("SELECT template_name FROM items WHERE batch_id = '" + summary->batch_id + "'"), (Rows{{"inbox"}}));
}

// The same file is reached once by its own path and once through its folder. Duplicates are not
// merged across the given paths, so both items carry the same source_path.
TEST_F(Enqueue, AFileGivenTwiceIsQueuedTwice) {
    const auto note = file("a.md");
    auto summary = enqueue({note, folder_ / "in"});
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary->queued, 2);
    EXPECT_EQ(rows("SELECT source_path FROM items"), (Rows{{note.string()}, {note.string()}}));
}

TEST_F(Enqueue, RefusedInputWritesNothing) {
    // An archived target is still configured, so it has to be added first, and it is refused with
    // a different message than the unknown "nosuch".
    ASSERT_TRUE(add_target(ctx_.config, "old", folder_ / "old").ok());
    ASSERT_TRUE(archive_target(ctx_.config, "old").ok());
    const auto note = file("a.md");
    // A folder that holds nothing but another folder exists and can be scanned but yields no file,
    // which is an error of its own.
    std::filesystem::create_directories(folder_ / "empty" / "inner");
    const auto missing = folder_ / "nothing-here";
    struct Case {
        std::vector<std::filesystem::path> paths;
        std::optional<std::string> target;
        std::optional<std::string> template_name;
        std::string message;
    };
    // The second case puts a good file before the missing path, to show that the good one is not
    // queued on its own.
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt, "no input paths provided"},
        {{note, missing}, std::nullopt, std::nullopt,
         "failed to scan path " + missing.string() + ": input path does not exist: " + missing.string()},
        {{folder_ / "empty"}, std::nullopt, std::nullopt, "no importable files found"},
        {{note}, "nosuch", std::nullopt, "target not configured: nosuch"},
        {{note}, "old", std::nullopt, "Target 'old' is archived and cannot be used."},
        {{note}, std::nullopt, "nosuch", "template not found: nosuch"},
    };
    for (const Case& c : cases) {
        auto summary = enqueue(c.paths, c.target, c.template_name);
        ASSERT_FALSE(summary.ok());
        EXPECT_EQ(summary.error().full_message(), c.message);
        EXPECT_EQ(out_.str(), "");
    }
    // Checked once after all cases: the sum is zero only if none of the refusals left a batch, an
    // item or an event behind.
    EXPECT_EQ(rows("SELECT (SELECT COUNT(*) FROM batches) + (SELECT COUNT(*) FROM items) + (SELECT COUNT(*) FROM events)"),
              (Rows{{"0"}}));
}

TEST_F(Enqueue, AFailureHalfWayLeavesNoHalfQueuedBatch) {
    const std::vector<std::filesystem::path> files = {file("a.pdf", "a"), file("b.pdf", "b"), file("c.pdf", "c")};
    {
        auto conn = open_queue_db(ctx_);
        ASSERT_TRUE(conn.ok());
        // The trigger counts the items already stored: at 0 and 1 the insert passes, at 2 it
        // aborts. The third of the three files therefore fails after two items have been written.
        ASSERT_TRUE(conn->execute("CREATE TRIGGER injected BEFORE INSERT ON items "
                                  "WHEN (SELECT COUNT(*) FROM items) >= 2 BEGIN SELECT RAISE(ABORT, 'injected'); END")
                        .ok());
    }
    auto summary = enqueue(files);
    ASSERT_FALSE(summary.ok());
    EXPECT_EQ(summary.error().outermost_message(), "injected");
    EXPECT_EQ(out_.str(), "");
    // The two item rows let through by the trigger must have been rolled back together with their
    // batch and events.
    EXPECT_EQ(rows("SELECT (SELECT COUNT(*) FROM batches) + (SELECT COUNT(*) FROM items) + (SELECT COUNT(*) FROM events)"),
              (Rows{{"0"}}));
}

TEST_F(Enqueue, MessagesFollowTheConfiguredLanguage) {
    ctx_.config.import.language = "zh-CN";
    auto failed = enqueue({});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().full_message(), "未提供输入路径");
    auto summary = enqueue({file("a.md")});
    ASSERT_TRUE(summary.ok());
    // Compares only the first line, up to the line break, because the lines after it are not what
    // this test is about.
    EXPECT_EQ(out_.str().substr(0, out_.str().find('\n')), "已入队批次: " + summary->batch_id);
}

}  // namespace
}  // namespace pelmarin
