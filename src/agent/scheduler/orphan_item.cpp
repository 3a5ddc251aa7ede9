/*
 * Records the failure of an item that has no batch, storing its new status and the matching event
 * in one transaction with durable commits switched on just for that write.
 */
#include "agent/scheduler/orphan_item.hpp"

#include "db/app_context.hpp"
#include "logging/logging.hpp"
#include "queue/repository/queue_repository.hpp"
#include "queue/repository/value_sets.hpp"

namespace pelmarin {

Status fail_item_without_batch(SqliteConnection& conn, const QueueItem& item) {
    const std::string message = "batch not found: " + item.batch_id;
    QueueRepository repo(conn);
    // The statement that ends an item is flushed to disk, as the pipeline's outcomes are.
    PEL_TRY_STATUS(set_durable_commits(conn, true));
    // The lambda catches an early return from any step, so the durable setting is switched back
    // whether or not the commit succeeded. The outcome is checked only after that.
    Status recorded = [&]() -> Status {
        PEL_TRY(SqliteTransaction transaction, SqliteTransaction::begin(conn));
        PEL_TRY_STATUS(repo.fail_running_item(item.item_id, ErrorCode::batch_missing, message));
        PEL_TRY_STATUS(repo.insert_event(new_event(EntityType::item, item.item_id, EventType::item_failed,
                                                   {{"error_code", ErrorCode::batch_missing},
                                                    {"error_message", message},
                                                    {"status", ItemStatus::failed}})));
        return transaction.commit();
    }();
    PEL_TRY_STATUS(set_durable_commits(conn, false));
    PEL_TRY_STATUS(std::move(recorded));
    // Logged last, so the log never reports a failure that the database did not record.
    log_record(LogLevel::Error, "pelmarin::agent::scheduler", "item without its batch failed",
               {{"item_id", plain(item.item_id)}, {"batch_id", plain(item.batch_id)}, {"error", plain(message)}});
    return {};
}

}  // namespace pelmarin
