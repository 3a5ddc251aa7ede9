/*
 * Turns batch, item and event records into terminal text and JSON. Both forms read the same
 * records but differ in detail: tables show times through display_time and cut long cells, while
 * the JSON carries RFC 3339 times and uncut values. The header and row functions of a table share
 * one column array, which keeps their columns aligned. Only print_entity_events reads the
 * database.
 */
#include "cli/jobs_output.hpp"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "cli/table.hpp"
#include "common/terminal_text.hpp"
#include "i18n/catalog.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin::cli {
namespace {

// created_at is the fifth cell and has no entry here, because the last cell of a line is written
// without a width.
constexpr std::array<TableColumn, 4> kBatchColumns = {{
    {36, Align::Left, true},   // batch_id
    {18, Align::Left, true},   // status
    {5, Align::Right, false},  // items: a longer count widens the column rather than lie
    {12, Align::Left, true},   // target
}};

// The error text is the sixth, unbounded cell, so item_table_row has to limit it itself.
constexpr std::array<TableColumn, 5> kItemColumns = {{
    {36, Align::Left, true},  // item_id
    {22, Align::Left, true},  // status
    {12, Align::Left, true},  // target
    {32, Align::Left, true},  // source
    {32, Align::Left, true},  // stored
}};

// Applied by item_table_row, since format_table_row does not cut the last cell of a line.
constexpr std::size_t kErrorWidth = 40;

// A missing value becomes JSON null, so the key stays in the record and readers need not test for
// it.
nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string display_time(UtcTime time) {
    using namespace std::chrono;
    // Rounds down rather than toward zero, so a time before 1970 still falls on its own day and
    // the rest, time - day, is never negative.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<nanoseconds> clock{time - day};
    std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    const long long nanos = clock.subseconds().count();
    if (nanos != 0) {
        // Picks the shortest form that loses nothing: 120'000'000 ns gives .120, 120'500'000 gives
        // .120500 and 1 gives .000000001.
        if (nanos % 1'000'000 == 0) text += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) text += fmt::format(".{:06}", nanos / 1'000);
        else text += fmt::format(".{:09}", nanos);
    }
    return text + " UTC";
}

Status json_table_conflict(bool json, bool table, std::string_view language) {
    if (json && table) return ErrorChain::message(translate("cli.json_table_mutual", language));
    return {};
}

std::string batch_table_header() {
    const std::array<std::string, 5> headers = {"batch_id", "status", "items", "target", "created_at"};
    return format_table_header(kBatchColumns, headers);
}

std::string batch_table_row(const Batch& batch) {
    // The cells must keep the order of batch_table_header. A count such as 123456 keeps its six
    // digits, because the items column is not cut.
    const std::array<std::string, 5> cells = {batch.batch_id, batch.status, std::to_string(batch.source_count),
                                              batch.target_id, display_time(batch.created_at)};
    return format_table_row(kBatchColumns, cells);
}

std::string item_table_header() {
    const std::array<std::string, 6> headers = {"item_id", "status", "target", "source", "stored", "error"};
    return format_table_header(kItemColumns, headers);
}

std::string item_error_text(const QueueItem& item) {
    // The code decides: an item with a message but no code yields empty text.
    if (!item.error_code) return {};
    if (!item.error_message) return *item.error_code;
    return *item.error_code + ": " + *item.error_message;
}

std::string item_table_row(const QueueItem& item) {
    // The error is escaped first and cut second, so the limit of 40 applies to the escaped text:
    // 50 characters become the first 37 and "...". An item without a stored copy shows "-".
    const std::array<std::string, 6> cells = {item.item_id,     item.status,
                                              item.target_id,   item.source_path,
                                              item.stored_path.value_or("-"),
                                              truncate_cell(terminal_text(item_error_text(item)), kErrorWidth)};
    return format_table_row(kItemColumns, cells);
}

nlohmann::ordered_json batch_list_entry(const Batch& batch) {
    // ordered_json keeps insertion order, so moving one of these assignments changes the printed
    // record.
    nlohmann::ordered_json entry;
    entry["batch_id"] = batch.batch_id;
    entry["status"] = batch.status;
    entry["source_count"] = batch.source_count;
    entry["target_id"] = batch.target_id;
    entry["created_at"] = format_rfc3339(batch.created_at);
    entry["updated_at"] = format_rfc3339(batch.updated_at);
    return entry;
}

nlohmann::ordered_json item_list_entry(const QueueItem& item) {
    nlohmann::ordered_json entry;
    entry["item_id"] = item.item_id;
    entry["status"] = item.status;
    entry["target_id"] = item.target_id;
    entry["source_path"] = item.source_path;
    entry["stored_path"] = optional_text(item.stored_path);
    entry["error_code"] = optional_text(item.error_code);
    entry["error_message"] = optional_text(item.error_message);
    return entry;
}

nlohmann::ordered_json batch_detail(const Batch& batch, const std::vector<QueueItem>& items) {
    nlohmann::ordered_json detail;
    detail["batch_id"] = batch.batch_id;
    detail["status"] = batch.status;
    // Unlike batch_list_entry, the detail carries the batch's source and no target_id of its own;
    // the target appears in each item.
    detail["source"] = batch.source;
    detail["source_count"] = batch.source_count;
    detail["created_at"] = format_rfc3339(batch.created_at);
    detail["updated_at"] = format_rfc3339(batch.updated_at);
    // Created before the loop, so a batch without items still has the key, with an empty array.
    detail["items"] = nlohmann::ordered_json::array();
    for (const QueueItem& item : items) detail["items"].push_back(item_list_entry(item));
    return detail;
}

std::string event_line(const QueueEvent& event) {
    // The finished line is escaped as a whole, so a control character in the type or the payload
    // cannot break the rule of one line per event.
    return terminal_text(fmt::format("event {} {} {}", display_time(event.created_at), event.event_type,
                                     payload_to_text(event.payload)));
}

Status print_entity_events(SqliteConnection& conn, const std::string& entity_type, const std::string& entity_id,
                           std::ostream& out) {
    QueueRepository repo(conn);
    // All events are loaded before the first line is written, so a failed query prints nothing.
    PEL_TRY(std::vector<QueueEvent> events, repo.events_of_entity(entity_type, entity_id));
    for (const QueueEvent& event : events) out << event_line(event) << '\n';
    return {};
}

}  // namespace pelmarin::cli
