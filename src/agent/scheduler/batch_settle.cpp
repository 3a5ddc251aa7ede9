#include "agent/scheduler/batch_settle.hpp"

#include <chrono>
#include <thread>

#include "agent/scheduler/drain.hpp"
#include "agent/scheduler/processor_session.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(200);

bool settled(const UnsettledItems& items) { return items.queued == 0 && items.running == 0; }

}  // namespace

Status wait_for_batch_to_settle(const AppContext& ctx, const std::string& batch_id) {
    PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
    QueueRepository repo(conn);
    for (;;) {
        PEL_TRY(UnsettledItems items, repo.unsettled_items_of_batch(batch_id));
        if (settled(items)) return {};
        if (items.running > 0) {
            // Either another processor is storing them, or the one that was died with them.
            PEL_TRY_STATUS(recover_when_alone(ctx));
            PEL_TRY(items, repo.unsettled_items_of_batch(batch_id));
            if (settled(items)) return {};
        }
        if (items.queued > 0) {
            // Put back by a processor that failed before their first stage, or queued again.
            PEL_TRY(ProcessorSession session, ProcessorSession::begin(ctx, false));
            for (;;) {
                PEL_TRY(const bool took, process_next_item(ctx, session));
                if (!took) break;
            }
            continue;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace pelmarin
