/*
 * Compares the exact text and JSON built from batches, items and events held in memory, with no
 * database and no run of the program. Times are parsed from RFC 3339 text, put into sample
 * records, and come back either in display form or as RFC 3339 in JSON. Each test takes a fresh
 * sample and changes only the fields it is about. Table expectations spell out their padding, so a
 * changed column width fails here, and JSON is compared as dumped text so that key order counts.
 */
#include "cli/jobs_output.hpp"

#include <gtest/gtest.h>

#include "common/time.hpp"

namespace pelmarin::cli {
namespace {

// A bad time is reported as a failure and replaced by a default one, so the test goes on without
// dereferencing a failed result.
UtcTime at(const std::string& text) {
    auto parsed = parse_rfc3339(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : UtcTime{};
}

TEST(DisplayTime, ShowsTheFractionWithTheDigitsItNeeds) {
    // The fraction is shown in three, six or nine digits, the fewest that lose nothing: .5 becomes
    // .500 and .000120 keeps six. A whole second shows none. Offsets are converted to UTC, so
    // 08:28 at +02:00 is shown as 06:28.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-05-06T06:28:45+00:00", "2026-05-06 06:28:45 UTC"},
        {"2026-05-06T06:28:45.120+00:00", "2026-05-06 06:28:45.120 UTC"},
        {"2026-05-06T06:28:45.000120+00:00", "2026-05-06 06:28:45.000120 UTC"},
        {"2026-05-06T06:28:45.000000120+00:00", "2026-05-06 06:28:45.000000120 UTC"},
        {"2026-05-06T08:28:45.5+02:00", "2026-05-06 06:28:45.500 UTC"},
        {"1999-12-31T23:59:59.999999999+00:00", "1999-12-31 23:59:59.999999999 UTC"},
        {"2024-02-29T00:00:00+00:00", "2024-02-29 00:00:00 UTC"},
    };
    for (const auto& [stored, shown] : cases) EXPECT_EQ(display_time(at(stored)), shown) << stored;
}

TEST(JobsTables, HeadersAreLaidOutLikeRows) {
    // The widths are 36, 18, 5 and 12 characters with two spaces between columns; the last column
    // is not padded.
    EXPECT_EQ(batch_table_header(), std::string("batch_id") + std::string(28, ' ') + "  status" + std::string(12, ' ') +
                                         "  items  target" + std::string(6, ' ') + "  created_at");
    // The widths are 36, 22, 12, 32 and 32, and again the last column is left unpadded.
    EXPECT_EQ(item_table_header(), std::string("item_id") + std::string(29, ' ') + "  status" + std::string(16, ' ') +
                                        "  target" + std::string(6, ' ') + "  source" + std::string(26, ' ') +
                                        "  stored" + std::string(26, ' ') + "  error");
}

// The id is exactly as wide as its column, and the two times differ so that mixing them up would
// show in the JSON.
Batch sample_batch() {
    Batch batch;
    batch.batch_id = "0b9a2d6e-1111-4c5e-9d2f-2a7c3e4f5a6b";
    batch.source = "cli";
    batch.target_id = "default";
    batch.status = "partially_undone";
    batch.source_count = 3;
    batch.created_at = at("2026-05-06T06:28:45.120+00:00");
    batch.updated_at = at("2026-05-06T06:28:46+00:00");
    return batch;
}

TEST(JobsTables, BatchRowCutsLongCellsButNeverTheCount) {
    Batch batch = sample_batch();
    EXPECT_EQ(batch_table_row(batch), batch.batch_id + "  " + "partially_undone  " + "  " + "    3" + "  " +
                                          "default     " + "  " + "2026-05-06 06:28:45.120 UTC");

    // A cut cell keeps its width with the dots included: 33 characters and "..." fill the 36 of
    // the id, 9 and "..." the 12 of the target. The seven-digit count outgrows its 5 places and
    // pushes the rest of the row right, since a cut number would be wrong.
    batch.batch_id = std::string(40, 'b');
    batch.source_count = 1234567;
    batch.target_id = "a-target-name-that-is-long";
    const std::string row = batch_table_row(batch);
    EXPECT_EQ(row, std::string(33, 'b') + "...  partially_undone    1234567  a-target-...  2026-05-06 06:28:45.120 UTC");
}

TEST(JobsTables, CellWidthsCountCharactersNotBytes) {
    Batch batch = sample_batch();
    // Three characters need nine spaces to fill 12 places; counting bytes would add only three.
    batch.target_id = "笔记库";  // three characters, nine bytes
    const std::string row = batch_table_row(batch);
    EXPECT_NE(row.find("  笔记库" + std::string(9, ' ') + "  2026"), std::string::npos) << row;

    // Nine characters and the dots fill the 12 places, while a cut at nine bytes would keep only
    // three characters.
    batch.target_id = "笔记库笔记库笔记库笔记库笔记库";  // fifteen characters
    EXPECT_NE(batch_table_row(batch).find("  笔记库笔记库笔记库...  2026"), std::string::npos);
}

// The stored path and both error fields stay unset, which the table shows as "-" or nothing and
// the JSON as null.
QueueItem sample_item() {
    QueueItem item;
    item.item_id = "7c1f0e2a-2222-4b3c-8d4e-5f6a7b8c9d0e";
    item.target_id = "default";
    item.source_path = "/in/a.md";
    item.status = "failed";
    return item;
}

TEST(JobsTables, ItemErrorColumn) {
    struct Case {
        std::optional<std::string> code;
        std::optional<std::string> message;
        std::string shown;
    };
    // The code decides whether anything is shown: a message alone leaves the cell empty, and a
    // code alone has no colon after it. Code and message are joined first and cut together, here
    // to 37 characters and "...", 40 in all.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, "only a message", ""},
        {"E_COPY_FAILED", std::nullopt, "E_COPY_FAILED"},
        {"E_SIZE_LIMIT", "file exceeds max size", "E_SIZE_LIMIT: file exceeds max size"},
        {"E_SIZE_LIMIT", "file exceeds max size of 1 MB: /a/very/long/path.md",
         "E_SIZE_LIMIT: file exceeds max size o..."},
    };
    for (const Case& c : cases) {
        QueueItem item = sample_item();
        item.error_code = c.code;
        item.error_message = c.message;
        const std::string row = item_table_row(item);
        // The unset stored path is a "-" padded to the full 32 places, so the error still starts
        // in its own column.
        const std::string prefix = item.item_id + "  failed" + std::string(16, ' ') + "  default     " + "  /in/a.md" +
                                   std::string(24, ' ') + "  -" + std::string(31, ' ') + "  ";
        EXPECT_EQ(row, prefix + c.shown);
    }
}

TEST(JobsTables, StoredPathIsCutToItsColumn) {
    QueueItem item = sample_item();
    // The first 29 characters and the dots fill the 32 places.
    item.stored_path = "/vault/inbox/a-note-with-a-rather-long-name.md";
    EXPECT_NE(item_table_row(item).find("  /vault/inbox/a-note-with-a-ra...  "), std::string::npos);
}

TEST(JobsJson, RecordsKeepTheirKeyOrderAndNulls) {
    QueueItem item = sample_item();
    item.error_code = "E_X";
    // The code is set without a message to show that each unset field becomes null by itself and
    // keeps its key.
    const auto detail = batch_detail(sample_batch(), {item});
    EXPECT_EQ(detail.dump(),
              R"({"batch_id":"0b9a2d6e-1111-4c5e-9d2f-2a7c3e4f5a6b","status":"partially_undone","source":"cli",)"
              R"("source_count":3,"created_at":"2026-05-06T06:28:45.120+00:00","updated_at":"2026-05-06T06:28:46+00:00",)"
              R"("items":[{"item_id":"7c1f0e2a-2222-4b3c-8d4e-5f6a7b8c9d0e","status":"failed","target_id":"default",)"
              R"("source_path":"/in/a.md","stored_path":null,"error_code":"E_X","error_message":null}]})");
    EXPECT_EQ(batch_list_entry(sample_batch()).dump(),
              R"({"batch_id":"0b9a2d6e-1111-4c5e-9d2f-2a7c3e4f5a6b","status":"partially_undone","source_count":3,)"
              R"("target_id":"default","created_at":"2026-05-06T06:28:45.120+00:00","updated_at":"2026-05-06T06:28:46+00:00"})");
}

TEST(JobsOutput, EventLineSortsPayloadKeys) {
    QueueEvent event;
    event.event_type = "batch.queued";
    // nlohmann::json holds object keys sorted, so target_id, given first, is printed last.
    event.payload = nlohmann::json::parse(R"({"target_id":"default","source":"cli","source_count":3})");
    event.created_at = at("2026-05-06T06:28:45+00:00");
    EXPECT_EQ(event_line(event),
              R"(event 2026-05-06 06:28:45 UTC batch.queued {"source":"cli","source_count":3,"target_id":"default"})");
}

TEST(JobsOutput, JsonAndTableTogetherAreRefusedInTheLanguage) {
    // Either flag alone is accepted; only both together are refused.
    EXPECT_TRUE(json_table_conflict(true, false, "en").ok());
    EXPECT_TRUE(json_table_conflict(false, true, "en").ok());
    auto both = json_table_conflict(true, true, "en");
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error().full_message(), "--json and --table cannot be used together");
    // The language changes the wording but not the refusal.
    auto chinese = json_table_conflict(true, true, "zh-CN");
    ASSERT_FALSE(chinese.ok());
    EXPECT_EQ(chinese.error().full_message(), "--json 和 --table 不能同时使用");
}

}  // namespace
}  // namespace pelmarin::cli
