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

// The same, inside a processor session begun (with recovery) by a caller that queued the items
// it is about to drain while holding the session: the session's idle connection keeps the
// write-ahead log open from the queueing on, so the pages the queueing wrote are copied into the
// database once, by the drain's checkpoints, with the drain's own changes to them, and no step's
// connection is ever the last one to close (whose close checkpoints, syncs and deletes the log).
Status drain_queue(const AppContext& ctx, ProcessorSession& session, std::ostream& out = std::cout);

}  // namespace pelmarin
