#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "common/time.hpp"
#include "db/sqlite.hpp"
#include "queue/repository/value_sets.hpp"

namespace pelmarin {

// Fields stand in the order the statements list the columns.

struct Batch {
    std::string batch_id;
    std::string source;     // BatchSource
    std::string target_id;  // or "mixed" when the files went to several targets
    std::string status;     // BatchStatus
    int64_t source_count = 0;
    UtcTime created_at;
    UtcTime updated_at;
    bool operator==(const Batch&) const = default;
};

// The four columns added last to the table stand at their places below in every statement.
struct QueueItem {
    std::string item_id;
    std::string batch_id;
    std::string target_id;
    std::string source_path;
    std::string source_name;
    std::optional<std::string> file_ext;  // without the dot
    std::string status;                   // ItemStatus
    std::optional<std::string> stage;     // ItemStage
    std::optional<int64_t> source_size;
    std::optional<std::string> sha256;
    std::optional<std::string> stored_sha256;
    std::optional<std::string> stored_path;
    std::optional<std::string> duplicate_of;  // a manifest record_id
    std::optional<std::string> error_code;    // ErrorCode
    std::optional<std::string> error_message;
    std::optional<std::string> cli_tags;  // joined with commas
    std::optional<std::string> import_subfolder;
    std::optional<std::string> template_name;
    UtcTime created_at;
    UtcTime updated_at;
    bool operator==(const QueueItem&) const = default;
};

// An item taken from the queue by a processor, and its batch's status as the claim read it
// (none when the batch was missing).
struct ClaimedItem {
    QueueItem item;
    std::optional<std::string> batch_status;
};

struct QueueEvent {
    std::string event_id;
    std::string entity_type;  // EntityType
    std::string entity_id;
    std::string event_type;   // EventType
    nlohmann::json payload;   // column payload_json
    UtcTime created_at;
    bool operator==(const QueueEvent&) const = default;
};

struct ManifestRecord {
    std::string record_id;
    std::string item_id;
    std::string target_id;
    std::string source_path;
    std::string stored_path;
    std::string source_name;
    std::optional<std::string> file_ext;
    std::optional<int64_t> source_size;
    std::string sha256;  // unique per target
    UtcTime created_at;
    bool operator==(const ManifestRecord&) const = default;
};

// The view of a manifest record the vault audit reads.
struct ManifestEntry {
    std::string record_id;
    std::string stored_path;
    std::string source_name;
    std::string sha256;
    bool operator==(const ManifestEntry&) const = default;
};

// The target's record for one content, as the duplicate check reads it.
struct ManifestMatch {
    std::string record_id;
    std::string stored_path;
    bool operator==(const ManifestMatch&) const = default;
};

// A manifest record as undo weighs it against an item's copy: who wrote it, what it names, and
// when (the order of the texts is that of the instants).
struct ManifestClaim {
    std::string record_id;
    std::string item_id;
    std::string stored_path;
    std::string created_at;
    bool operator==(const ManifestClaim&) const = default;
};

// A page of a walk over a batch's items, and where the walk goes on (the row after the last read).
struct ItemPage {
    std::vector<QueueItem> items;
    int64_t next_row = 0;
};

struct TargetStats {
    int64_t record_count = 0;
    int64_t storage_bytes = 0;
    int64_t duplicate_count = 0;
    int64_t success_count = 0;
    int64_t failed_count = 0;
    std::optional<std::string> last_import_at;  // stored text, not parsed
    bool operator==(const TargetStats&) const = default;
};

// How a batch's items stand: all of them, the failed ones, and the failed ones whose message
// names the size limit.
struct BatchOutcome {
    int64_t items = 0;
    int64_t failed = 0;
    int64_t failed_on_size_limit = 0;
    bool operator==(const BatchOutcome&) const = default;
};

// The items of a batch that have no final status yet.
struct UnsettledItems {
    int64_t queued = 0;
    int64_t running = 0;
    bool operator==(const UnsettledItems&) const = default;
};

// Constructors: a fresh UUID and one clock reading for both times.
Batch new_batch(std::string_view source, const std::string& target_id, int64_t source_count);
QueueItem new_queue_item(std::string batch_id, std::string target_id, std::filesystem::path source_path);
QueueEvent new_event(std::string_view entity_type, std::string entity_id, std::string_view event_type,
                     nlohmann::json payload);
ManifestRecord new_manifest_record(std::string item_id, std::string target_id, std::string source_path,
                                   std::string stored_path, std::string source_name,
                                   std::optional<std::string> file_ext, std::optional<int64_t> source_size,
                                   std::string sha256);

// RFC 3339 text with any offset, as a UTC instant.
Result<UtcTime> parse_time(std::string_view text);

// Compact JSON, keys of every object in ascending byte order.
std::string payload_to_text(const nlohmann::json& payload);

// Row readers: the current row of the statement, columns in the order of the record's fields.
Result<Batch> batch_from_row(const SqliteStatement& row);
Result<QueueItem> item_from_row(const SqliteStatement& row);
Result<QueueEvent> event_from_row(const SqliteStatement& row);
Result<ManifestEntry> manifest_entry_from_row(const SqliteStatement& row);

}  // namespace pelmarin
