/*
 * Checks the values that the queue record constructors fill in, and the text forms used for
 * payloads and times. The tests call the functions directly and compare plain fields, so they need
 * no database and can run in any order. Exact strings are expected throughout, so a change of
 * status word, key order or time format fails here.
 */
#include "queue/repository/records.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace pelmarin {
namespace {

// The fixed 4 is the UUID version and [89ab] the variant digit; upper-case hex does not match.
const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

TEST(NewQueueItem, NameAndExtensionFromTheLastComponent) {
    struct Case {
        const char* path;
        const char* name;
        // Empty and absent differ: "draft." has the extension "", while "Makefile" and ".env" have
        // none. A leading dot alone starts no extension, but in "..x" the last dot is the second
        // character, so "x" follows it.
        std::optional<std::string> ext;
    } cases[] = {
        {"/in/report.final.PDF", "report.final.PDF", "PDF"},
        {"/in/Makefile", "Makefile", std::nullopt},
        {"/in/.env", ".env", std::nullopt},
        {"/in/draft.", "draft.", ""},
        {"/in/..x", "..x", "x"},
        {"/in/sub/", "sub", std::nullopt},
        {"/in/notes.md/.", "notes.md", "md"},
        {"relative.txt", "relative.txt", "txt"},
        {"/", "unknown", std::nullopt},
        {"/in/..", "unknown", std::nullopt},
        {".", "unknown", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QueueItem item = new_queue_item("b", "t", c.path);
        EXPECT_EQ(item.source_name, c.name);
        EXPECT_EQ(item.file_ext, c.ext);
        // The path stays as given even where the name skips a trailing part: "/in/sub/" keeps its
        // slash though the name is "sub".
        EXPECT_EQ(item.source_path, c.path);
    }
}

TEST(NewQueueItem, InvalidUtf8BecomesReplacementCharacter) {
    QueueItem item = new_queue_item("b", "t", std::filesystem::path(std::string("/in/a\xff.md")));
    // The byte 0xFF cannot occur in UTF-8; EF BF BD is U+FFFD, the replacement character.
    EXPECT_EQ(item.source_name, "a\xEF\xBF\xBD.md");
    EXPECT_EQ(item.source_path, "/in/a\xEF\xBF\xBD.md");
    EXPECT_EQ(item.file_ext, "md");
}

TEST(Constructors, FreshUuidsOneClockReadingAndQueuedStatus) {
    Batch batch = new_batch(BatchSource::watcher, "default", 3);
    QueueItem item = new_queue_item(batch.batch_id, "default", "/in/a.md");
    QueueEvent event = new_event(EntityType::batch, batch.batch_id, EventType::batch_queued, {{"count", 3}});
    ManifestRecord record = new_manifest_record(item.item_id, "default", "/in/a.md", "/vault/a.md", "a.md", "md",
                                                12, std::string(64, 'a'));

    for (const std::string* id : {&batch.batch_id, &item.item_id, &event.event_id, &record.record_id}) {
        EXPECT_TRUE(std::regex_match(*id, uuid_v4)) << *id;
    }
    EXPECT_NE(batch.batch_id, new_batch(BatchSource::cli, "default", 0).batch_id);

    EXPECT_EQ(batch.status, "queued");
    EXPECT_EQ(batch.source, "watcher");
    EXPECT_EQ(batch.source_count, 3);
    // Two clock readings could differ, so equality needs one reading shared by both fields.
    EXPECT_EQ(batch.created_at, batch.updated_at);

    EXPECT_EQ(item.status, "queued");
    EXPECT_EQ(item.created_at, item.updated_at);
    // An optional holding an empty string would count as set, so these fields must be absent, not
    // blank.
    EXPECT_FALSE(item.stage || item.source_size || item.sha256 || item.stored_sha256 || item.stored_path ||
                 item.duplicate_of || item.error_code || item.error_message || item.cli_tags ||
                 item.import_subfolder || item.template_name);

    EXPECT_EQ(event.entity_type, "batch");
    EXPECT_EQ(event.event_type, "batch.queued");
    EXPECT_EQ(record.sha256, std::string(64, 'a'));
}

TEST(Payload, CompactWithKeysInByteOrder) {
    nlohmann::json payload = {{"status", "failed"}, {"error_message", "x"}, {"error_code", "E_HASH_FAILED"},
                              {"nested", {{"b", 1}, {"B", 2}, {"a", {1, 2}}}}};
    // Byte order puts "B" (0x42) before "a" (0x61). The inner {1, 2} becomes an array because its
    // elements are not pairs that start with a string.
    EXPECT_EQ(payload_to_text(payload),
              R"({"error_code":"E_HASH_FAILED","error_message":"x","nested":{"B":2,"a":[1,2],"b":1},"status":"failed"})");
}

TEST(Payload, TextThatIsNotUtf8DoesNotThrow) {
    nlohmann::json payload = {{"path", std::string("a\xff")}};
    // By default nlohmann::json throws when it dumps invalid UTF-8, so the bad byte has to be
    // replaced instead.
    EXPECT_EQ(payload_to_text(payload), "{\"path\":\"a\xEF\xBF\xBD\"}");
}

TEST(ParseTime, AnyOffsetBecomesUtcAndBadTextFails) {
    auto a = parse_time("2024-01-02T01:30:00.5+02:00");
    auto b = parse_time("2024-01-01T23:30:00.500+00:00");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
    // 01:30 at +02:00 is 23:30 UTC on the day before, and .5 is written out as .500.
    EXPECT_EQ(format_rfc3339(*a), "2024-01-01T23:30:00.500+00:00");
    EXPECT_FALSE(parse_time("yesterday").ok());
}

}  // namespace
}  // namespace pelmarin
