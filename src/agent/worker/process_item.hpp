#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/worker/kept_folder.hpp"
#include "common/result.hpp"
#include "db/app_context.hpp"
#include "queue/repository/queue_repository.hpp"
#include "queue/repository/records.hpp"

namespace pelmarin {

// Imports one queued file into its target and records the outcome (success, duplicate or
// failed) on the item, in one event and in the log. Fails only when the database cannot record
// a step or an outcome, or when the item's template cannot be resolved; such an item is left
// as it was at that moment. Runs on the given connection, with no transaction open; the steps
// commit without a flush each, the outcome durably. The copy goes to the destination folder
// through `folder`, which keeps it for the processor's next item.
Status process_item(const AppContext& ctx, QueueItem item, SqliteConnection& conn, KeptFolder& folder);

// The item's cli_tags text split at commas, pieces trimmed, empty ones dropped.
std::vector<std::string> split_cli_tags(std::string_view text);

// Stores an event about the item.
Status emit_item_event(QueueRepository& repo, const QueueItem& item, std::string_view event_type,
                       nlohmann::json payload);

}  // namespace pelmarin
