/*
 * Moves queued items through processing one at a time, within a processor session that hands out a
 * connection for each step. An item is claimed, its batch is marked running, the pipeline runs,
 * and the batch's status is recomputed. If a step between the claim and the end of the pipeline
 * returns an error, the claim is released before that error goes to the caller. The drain repeats
 * this until nothing is queued or a step fails.
 */
#include "agent/scheduler/drain.hpp"

#include <cstdint>
#include <string>

#include "agent/scheduler/orphan_item.hpp"
#include "agent/worker/process_item.hpp"
#include "logging/logging.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

// Puts an item taken from the queue back when it failed before its first stage, so that it is
// not left "running" with nobody working on it. When even that fails, the next drain that finds
// itself alone marks it failed.
void release_claim(ProcessorSession& session, const std::string& item_id) {
    // Failures here are dropped, because the caller is already returning the error that led to the
    // release.
    auto conn = session.step_connection();
    if (!conn) return;
    QueueRepository repo(**conn);
    (void)repo.release_claim(item_id);
}

}  // namespace

Result<bool> process_next_item(const AppContext& ctx, ProcessorSession& session) {
    std::optional<ClaimedItem> claimed;
    {
        // The block limits the connection to the claim; later steps ask the session for their own.
        PEL_TRY(auto conn, session.step_connection());
        QueueRepository repo(*conn);
        PEL_TRY(auto taken, repo.claim_next_queued_item());
        claimed = std::move(taken);
    }
    if (!claimed) return false;
    std::optional<QueueItem> item = std::move(claimed->item);
    // The ids are copied now because the item is moved into process_item, while the release and
    // the batch refresh still need them afterwards.
    const std::string item_id = item->item_id;
    const std::string batch_id = item->batch_id;
    // No batch status means the claim found no batch for the item. Failing it counts as processed,
    // so the drain moves on.
    if (!claimed->batch_status) {
        // PEL_TRY returns from the enclosing function. Inside a lambda it leaves just the lambda,
        // so the claim can still be released below.
        auto failed = [&]() -> Status {
            PEL_TRY(auto conn, session.step_connection());
            return fail_item_without_batch(*conn, *item);
        }();
        if (!failed) {
            release_claim(session, item_id);
            return std::move(failed).error();
        }
        return true;
    }
    auto marked = [&]() -> Status {
        PEL_TRY(auto conn, session.step_connection());
        QueueRepository repo(*conn);
        return repo.mark_batch_running(batch_id, claimed->batch_status);
    }();
    if (!marked) {
        release_claim(session, item_id);
        return std::move(marked).error();
    }
    auto processed = [&]() -> Status {
        PEL_TRY(auto conn, session.step_connection());
        return process_item(ctx, std::move(*item), *conn, session.destination_folder());
    }();
    if (!processed) {
        release_claim(session, item_id);
        return std::move(processed).error();
    }
    {
        PEL_TRY(auto conn, session.step_connection());
        QueueRepository repo(*conn);
        // An error here does not release the claim, since the pipeline has already finished with
        // the item.
        PEL_TRY_STATUS(repo.refresh_batch_status(batch_id));
    }
    return true;
}

Result<bool> process_next_item(const AppContext& ctx) {
    PEL_TRY(ProcessorSession session, ProcessorSession::begin(ctx, false));
    return process_next_item(ctx, session);
}

Status drain_queue(const AppContext& ctx, std::ostream& out) {
    PEL_TRY(ProcessorSession session, ProcessorSession::begin(ctx, true));
    return drain_queue(ctx, session, out);
}

Status drain_queue(const AppContext& ctx, ProcessorSession& session, std::ostream& out) {
    std::uint64_t processed = 0;
    for (;;) {
        // An error leaves the function here, before the summary. Items without a batch are counted
        // too: two normal items and one such item give 3.
        PEL_TRY(const bool took, process_next_item(ctx, session));
        if (!took) break;
        ++processed;
    }
    log_record(LogLevel::Info, "pelmarin::agent::scheduler", "agent queue drain completed", {{"processed", processed}});
    out << "Processed items: " << processed << "\n";
    out.flush();
    return {};
}

}  // namespace pelmarin
