#pragma once

#include <string>

#include "common/result.hpp"
#include "db/app_context.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin::cli {

// The batch as undo or retry should judge it. A batch still "queued" or "running" while no
// processor is alive was left so by one that died (killed, interrupted): its items are settled
// by the recovery a lone drain runs, and the batch is read again. While a processor is alive,
// the batch is returned as it is.
Result<Batch> batch_after_recovery(const AppContext& context, QueueRepository& repo, const std::string& batch_id);

}  // namespace pelmarin::cli
