#pragma once

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "common/time.hpp"
#include "db/sqlite.hpp"
#include "queue/repository/records.hpp"

namespace pelmarin::cli {

// How the jobs command shows batches, items and events: fixed-width tables, JSON records and
// event lines. The table texts are never translated; scripts read them.

// "2026-05-06 06:28:45.120 UTC": the fraction only when there is one, with 3, 6 or 9 digits.
std::string display_time(UtcTime time);

// Fails with the translated "cli.json_table_mutual" when both flags are set.
Status json_table_conflict(bool json, bool table, std::string_view language);

std::string batch_table_header();
std::string batch_table_row(const Batch& batch);
std::string item_table_header();
std::string item_table_row(const QueueItem& item);

// The error column of an item: nothing without a code, the code alone, or "code: message".
std::string item_error_text(const QueueItem& item);

// The JSON records, keys in their fixed order.
nlohmann::ordered_json batch_list_entry(const Batch& batch);
nlohmann::ordered_json item_list_entry(const QueueItem& item);
nlohmann::ordered_json batch_detail(const Batch& batch, const std::vector<QueueItem>& items);

// "event <time> <type> <payload as compact JSON, keys sorted>".
std::string event_line(const QueueEvent& event);

// One event line per event of the entity, oldest first.
Status print_entity_events(SqliteConnection& conn, const std::string& entity_type, const std::string& entity_id,
                           std::ostream& out = std::cout);

}  // namespace pelmarin::cli
