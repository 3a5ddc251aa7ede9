#pragma once

#include <iostream>

#include "common/result.hpp"
#include "db/app_context.hpp"

namespace pelmarin {

// Takes the oldest queued item, marks its batch "running", runs the item pipeline on it and
// recomputes the batch's status. True when an item was processed, false when none was queued.
Result<bool> process_next_item(const AppContext& ctx);

// Processes queued items until none is left, then logs and prints how many were taken, whatever
// their outcome. The first failure ends the drain at once, with nothing logged or printed.
Status drain_queue(const AppContext& ctx, std::ostream& out = std::cout);

}  // namespace pelmarin
