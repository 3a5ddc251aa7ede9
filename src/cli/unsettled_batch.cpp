/*
 * Reads a batch and, only if it is still queued or running, attempts recovery before judging it.
 */
#include "cli/unsettled_batch.hpp"

#include "agent/scheduler/processor_session.hpp"
#include "queue/repository/value_sets.hpp"

namespace pelmarin::cli {

Result<Batch> batch_after_recovery(const AppContext& context, QueueRepository& repo, const std::string& batch_id) {
    PEL_TRY(Batch batch, repo.get_batch(batch_id));
    if (batch.status != BatchStatus::queued && batch.status != BatchStatus::running) return batch;
    PEL_TRY_STATUS(recover_when_alone(context));
    // Recovery works on the database and not on the local batch, so the status has to be read
    // again.
    return repo.get_batch(batch_id);
}

}  // namespace pelmarin::cli
