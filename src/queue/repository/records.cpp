/*
 * Builds new queue records and turns stored rows back into them. The builders stamp a UUID and the
 * current time, and a new batch or item starts out queued. The row readers take columns by fixed
 * position and return at the first one that fails, so a caller gets a whole record or an error.
 * Those positions must match the column list of the statement that produced the row: adding or
 * moving a column means changing both together.
 */
#include "queue/repository/records.hpp"

#include "platform/paths.hpp"
#include "platform/uuid.hpp"

namespace pelmarin {
namespace {

// The path's last named component. Trailing separators and "." components are skipped; a
// path ending in a root or in ".." has none. (filesystem::path::filename() gives "" or "."
// for those and cannot be used as it is.)
std::optional<std::filesystem::path> last_component(const std::filesystem::path& path) {
    // Iterating "/in/photos/" gives "/", "in", "photos" and an empty part; skipping the empty one
    // leaves "photos". An empty path or "." leaves this unset.
    std::optional<std::filesystem::path> last;
    for (const auto& part : path) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    // For "/" the last part is the root itself, and for "a/.." it is "..": neither can serve as a
    // file name.
    if (!last || last->has_root_name() || last->has_root_directory() || *last == "..") return std::nullopt;
    return last;
}

// The text after the last dot, in its original case: "a.tar.gz" gives "gz". A name whose only dot
// comes first, such as ".profile", has no extension, while "name." gives an empty string rather
// than none.
std::optional<std::string> extension_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Text that does not parse becomes a conversion error carrying the column index and the parser's
// message, so the failure points at the column it came from.
Result<UtcTime> time_column(const SqliteStatement& row, int index) {
    PEL_TRY(std::string text, row.column_text(index));
    auto time = parse_time(text);
    if (!time) return row.conversion_error(index, time.error().full_message());
    return *time;
}

}  // namespace

// The values are matched to Batch's fields by position, and several neighbours are strings, so
// reordering the fields would still compile while filling the wrong ones.
Batch new_batch(std::string_view source, const std::string& target_id, int64_t source_count) {
    const UtcTime now = now_utc();
    return Batch{platform::new_uuid_v4(), std::string(source), target_id, std::string(BatchStatus::queued),
                 source_count, now, now};
}

// Fields not set here, such as the stage, hashes, stored path and error, stay none until later
// updates fill them.
QueueItem new_queue_item(std::string batch_id, std::string target_id, std::filesystem::path source_path) {
    const UtcTime now = now_utc();
    QueueItem item;
    item.item_id = platform::new_uuid_v4();
    item.batch_id = std::move(batch_id);
    item.target_id = std::move(target_id);
    item.source_path = platform::path_to_text(source_path);
    // "/in/trip.final.jpg" gives the name "trip.final.jpg" and the extension "jpg".
    if (auto name = last_component(source_path)) {
        item.source_name = platform::path_to_text(*name);
        item.file_ext = extension_of(item.source_name);
    } else {
        // A path such as "/" or ".." still yields an item with a non-empty name; its extension
        // stays none and source_path keeps the full text.
        item.source_name = "unknown";
    }
    item.status = std::string(ItemStatus::queued);
    item.created_at = now;
    item.updated_at = now;
    return item;
}

QueueEvent new_event(std::string_view entity_type, std::string entity_id, std::string_view event_type,
                     nlohmann::json payload) {
    return QueueEvent{platform::new_uuid_v4(),      std::string(entity_type), std::move(entity_id),
                      std::string(event_type), std::move(payload), now_utc()};
}

// Most parameters are strings passed on by position, so the argument order here, the parameter
// order and ManifestRecord's field order must stay in step.
ManifestRecord new_manifest_record(std::string item_id, std::string target_id, std::string source_path,
                                   std::string stored_path, std::string source_name,
                                   std::optional<std::string> file_ext, std::optional<int64_t> source_size,
                                   std::string sha256) {
    return ManifestRecord{platform::new_uuid_v4(),          std::move(item_id),     std::move(target_id),
                          std::move(source_path), std::move(stored_path), std::move(source_name),
                          std::move(file_ext),    source_size,            std::move(sha256),
                          now_utc()};
}

Result<UtcTime> parse_time(std::string_view text) { return parse_rfc3339(text); }

// The -1 indent keeps the text on one line, and the false leaves non-ASCII characters as UTF-8
// instead of escaping them.
std::string payload_to_text(const nlohmann::json& payload) {
    // nlohmann's objects are std::maps, so keys come out in byte order; text that is not
    // UTF-8 is replaced rather than thrown on.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Batch> batch_from_row(const SqliteStatement& row) {
    Batch b;
    PEL_TRY(b.batch_id, row.column_text(0));
    PEL_TRY(b.source, row.column_text(1));
    PEL_TRY(b.target_id, row.column_text(2));
    PEL_TRY(b.status, row.column_text(3));
    PEL_TRY(b.source_count, row.column_int64(4));
    PEL_TRY(b.created_at, time_column(row, 5));
    PEL_TRY(b.updated_at, time_column(row, 6));
    return b;
}

// Reads twenty columns, 0 to 19. The optional readers serve the fields an item can lack, such as
// the hash before it is computed.
Result<QueueItem> item_from_row(const SqliteStatement& row) {
    QueueItem i;
    PEL_TRY(i.item_id, row.column_text(0));
    PEL_TRY(i.batch_id, row.column_text(1));
    PEL_TRY(i.target_id, row.column_text(2));
    PEL_TRY(i.source_path, row.column_text(3));
    PEL_TRY(i.source_name, row.column_text(4));
    PEL_TRY(i.file_ext, row.column_optional_text(5));
    PEL_TRY(i.status, row.column_text(6));
    PEL_TRY(i.stage, row.column_optional_text(7));
    PEL_TRY(i.source_size, row.column_optional_int64(8));
    PEL_TRY(i.sha256, row.column_optional_text(9));
    PEL_TRY(i.stored_sha256, row.column_optional_text(10));
    PEL_TRY(i.stored_path, row.column_optional_text(11));
    PEL_TRY(i.duplicate_of, row.column_optional_text(12));
    PEL_TRY(i.error_code, row.column_optional_text(13));
    PEL_TRY(i.error_message, row.column_optional_text(14));
    PEL_TRY(i.cli_tags, row.column_optional_text(15));
    PEL_TRY(i.import_subfolder, row.column_optional_text(16));
    PEL_TRY(i.template_name, row.column_optional_text(17));
    PEL_TRY(i.created_at, time_column(row, 18));
    PEL_TRY(i.updated_at, time_column(row, 19));
    return i;
}

Result<QueueEvent> event_from_row(const SqliteStatement& row) {
    QueueEvent e;
    // The payload is read first, so a broken payload is the error reported for its row.
    PEL_TRY(std::string payload_text, row.column_text(4));
    try {
        // The parser throws on malformed JSON; catching it here turns that into an ordinary error
        // result for column 4, like the other failures of a row.
        e.payload = nlohmann::json::parse(payload_text);
    } catch (const nlohmann::json::exception& ex) {
        return row.conversion_error(4, ex.what());
    }
    PEL_TRY(e.event_id, row.column_text(0));
    PEL_TRY(e.entity_type, row.column_text(1));
    PEL_TRY(e.entity_id, row.column_text(2));
    PEL_TRY(e.event_type, row.column_text(3));
    PEL_TRY(e.created_at, time_column(row, 5));
    return e;
}

// Expects its own four-column list, not the full record's order: position 1 is stored_path here,
// where ManifestRecord has item_id. No time is read, so a malformed created_at cannot make this
// fail.
Result<ManifestEntry> manifest_entry_from_row(const SqliteStatement& row) {
    ManifestEntry m;
    PEL_TRY(m.record_id, row.column_text(0));
    PEL_TRY(m.stored_path, row.column_text(1));
    PEL_TRY(m.source_name, row.column_text(2));
    PEL_TRY(m.sha256, row.column_text(3));
    return m;
}

}  // namespace pelmarin
