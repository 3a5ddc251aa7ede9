#include "agent/scheduler/drain.hpp"

#include <cstdint>
#include <string>

#include "agent/worker/process_item.hpp"
#include "logging/logging.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {

Result<bool> process_next_item(const AppContext& ctx) {
    std::optional<QueueItem> item;
    {
        PEL_TRY(auto conn, open_queue_db(ctx));
        QueueRepository repo(conn);
        PEL_TRY(auto taken, repo.claim_next_queued_item());
        item = std::move(taken);
    }
    if (!item) return false;
    {
        PEL_TRY(auto conn, open_queue_db(ctx));
        QueueRepository repo(conn);
        PEL_TRY_STATUS(repo.set_batch_status(item->batch_id, "running"));
    }
    const std::string batch_id = item->batch_id;
    PEL_TRY_STATUS(process_item(ctx, std::move(*item)));
    {
        PEL_TRY(auto conn, open_queue_db(ctx));
        QueueRepository repo(conn);
        PEL_TRY_STATUS(repo.refresh_batch_status(batch_id));
    }
    return true;
}

Status drain_queue(const AppContext& ctx, std::ostream& out) {
    // Each step below opens and closes its own connection. While this idle connection stays
    // open none of those closes is the last one, so SQLite neither checkpoints and syncs the
    // write-ahead log nor deletes and rebuilds it for every step; it runs no statement.
    PEL_TRY(auto keeper, open_queue_db(ctx));
    std::uint64_t processed = 0;
    for (;;) {
        PEL_TRY(const bool took, process_next_item(ctx));
        if (!took) break;
        ++processed;
    }
    log_record(LogLevel::Info, "pelmarin::agent::scheduler", "agent queue drain completed", {{"processed", processed}});
    out << "Processed items: " << processed << "\n";
    out.flush();
    return {};
}

}  // namespace pelmarin
