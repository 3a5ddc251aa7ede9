#pragma once

#include <iostream>

#include "common/result.hpp"
#include "agent/scheduler/processor_session.hpp"
#include "db/app_context.hpp"

namespace pelmarin {

// Takes the oldest queued item, marks its batch "running", runs the item pipeline on it and
// recomputes the batch's status. True when an item was processed, false when none was queued.
// An item that fails before its first stage goes back to the queue. This form holds a
// processor session of its own for the one item.
Result<bool> process_next_item(const AppContext& ctx);

// The same, inside a processor session that a caller processing item after item keeps.
Result<bool> process_next_item(const AppContext& ctx, ProcessorSession& session);

// Processes queued items until none is left, then logs and prints how many were taken, whatever
// their outcome. The first failure ends the drain at once, with nothing logged or printed. A
// drain that finds no other processor alive first settles the items and batches a dead one
// left "running".
Status drain_queue(const AppContext& ctx, std::ostream& out = std::cout);

}  // namespace pelmarin
