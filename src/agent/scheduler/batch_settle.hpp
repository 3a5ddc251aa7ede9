#pragma once

#include <string>

#include "common/result.hpp"
#include "db/app_context.hpp"

namespace pelmarin {

// Returns once no item of the batch is "queued" or "running", so that a command which reports
// the batch's outcome after its drain counts every item at its final status. Items that other
// processors are storing are waited for, polling; items left "running" while no other
// processor is alive are settled by the recovery of a lone drain; items queued again meanwhile
// are processed here. Holds no processor lock while it waits, so that the others can tell
// whether they are alone.
Status wait_for_batch_to_settle(const AppContext& ctx, const std::string& batch_id);

}  // namespace pelmarin
