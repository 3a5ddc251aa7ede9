#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "db/sqlite.hpp"
#include "queue/repository/records.hpp"

namespace pelmarin {

// Every read and write of the queue tables. Borrows one open connection and owns nothing;
// each operation prepares its statements afresh and each statement commits on its own.
class QueueRepository {
public:
    explicit QueueRepository(SqliteConnection& conn) : conn_(conn) {}

    Status insert_batch(const Batch& batch);
    Status insert_item(const QueueItem& item);
    Status insert_event(const QueueEvent& event);
    Status insert_manifest_record(const ManifestRecord& record);

    // Newest first.
    Result<std::vector<Batch>> list_batches(int64_t limit);
    Result<std::vector<Batch>> list_batches_by_status(int64_t limit, const std::optional<std::string>& status);
    // A missing batch is the database's no-rows failure.
    Result<Batch> get_batch(const std::string& batch_id);
    // Oldest first.
    Result<std::vector<QueueItem>> items_of_batch(const std::string& batch_id);
    // At most `limit` "success" items of the batch from the row `from_row` on (0: the first), in
    // the order they were queued: a batch is walked a page at a time, whatever its size.
    Result<ItemPage> success_items_of_batch_from(const std::string& batch_id, int64_t from_row, int64_t limit);
    // The item as stored now; none when no item has the id.
    Result<std::optional<QueueItem>> find_item(const std::string& item_id);
    // The oldest queued item, left as it is. Processors must take items with
    // claim_next_queued_item instead, or two of them may run the same item.
    Result<std::optional<QueueItem>> next_queued_item();
    // Takes the oldest queued item by moving it to "running" in one statement; of several
    // processors asking at once, exactly one receives each item. The item as stored after the
    // claim, with its batch's status as the same statement read it (none when the batch is
    // missing: a row deleted by hand, a damaged database).
    Result<std::optional<ClaimedItem>> claim_next_queued_item();
    // Oldest first.
    Result<std::vector<QueueEvent>> events_of_entity(const std::string& entity_type, const std::string& entity_id);
    Result<std::optional<ManifestMatch>> find_manifest_record(const std::string& target_id, const std::string& sha256);
    // In the database's own order.
    // The records of the content in the target (the unique index allows one; none is no error).
    Result<std::vector<ManifestClaim>> manifest_claims(const std::string& target_id, const std::string& sha256);
    // The target's records written at or after the instant, of any content.
    Result<std::vector<ManifestClaim>> manifest_claims_since(const std::string& target_id,
                                                             const std::string& created_at);
    // Whether the entity has an event of the type.
    Result<bool> has_event(std::string_view entity_type, const std::string& entity_id, std::string_view event_type);
    Result<std::vector<ManifestEntry>> manifest_records_of_target(const std::string& target_id);
    Result<int64_t> count_queued_items_of_target(const std::string& target_id);
    Result<TargetStats> target_stats(const std::string& target_id);
    // Counted in the database, without reading the items.
    Result<BatchOutcome> batch_outcome(const std::string& batch_id);
    Result<UnsettledItems> unsettled_items_of_batch(const std::string& batch_id);

    // Updates of one row; an id that names no row fails with "item not found: {}" or
    // "batch not found: {}".
    Status set_item_stage(const std::string& item_id, std::string_view stage);
    Status set_item_hash(const std::string& item_id, const std::string& sha256, int64_t source_size);
    Status mark_item_success(const std::string& item_id, const std::string& stored_path,
                             const std::string& stored_sha256);
    Status mark_item_duplicate(const std::string& item_id, const std::string& duplicate_of);
    Status mark_item_failed(const std::string& item_id, std::string_view error_code, const std::string& error_message);
    Status mark_item_undone(const std::string& item_id);
    Status mark_item_undo_skipped(const std::string& item_id, const std::string& message);
    // The same two moves made only from "success": whether this call changed the item. Another
    // undo of the same batch may have taken it back first, and what it did is not counted twice.
    Result<bool> undo_success_item(const std::string& item_id);
    Result<bool> skip_success_item(const std::string& item_id, const std::string& message);
    // Sets the batch's status only while it is still `expected`: whether this call changed it.
    Result<bool> set_batch_status_from(const std::string& batch_id, std::string_view expected,
                                       std::string_view status);
    Status set_batch_status(const std::string& batch_id, std::string_view status);
    // Sets the batch "running" unless `status_at_claim` (its status as the claim of its item
    // read it, none when the batch was missing) says it already is: each item after a batch's
    // first then commits no write whose only effect would be a later updated_at.
    Status mark_batch_running(const std::string& batch_id, const std::optional<std::string>& status_at_claim);

    // Deletes the item's record of its content in its target: the number of records deleted;
    // none is no error. Looked up through the unique index on (target_id, sha256), so the cost
    // does not grow with the table; item_id has no index of its own.
    Result<int64_t> delete_manifest_records_of_item(const std::string& target_id, const std::string& sha256,
                                                    const std::string& item_id);
    // Fails with "record not found: {}" when no record has the id.
    Status delete_manifest_record(const std::string& record_id);
    // Points the record at another stored path; "record not found: {}" when no record has the id.
    Status set_manifest_stored_path(const std::string& record_id, const std::string& stored_path);
    // Deletes a record whose copy is gone, unless the item that wrote it is "running" (its copy
    // may be about to take its name): whether it was deleted.
    Result<bool> delete_stale_manifest_record(const std::string& record_id);
    // Whether the item that wrote the record is "running" and is not `other_than_item_id`.
    Result<bool> manifest_record_item_running(const std::string& record_id, const std::string& other_than_item_id);
    // The records of one item, oldest first.
    Result<std::vector<ManifestMatch>> manifest_records_of_item(const std::string& item_id);

    // Recomputes the batch's status from its items and stores it, in one statement.
    Status refresh_batch_status(const std::string& batch_id);
    // Puts a claimed item back in the queue when no stage of it has begun; anything else about
    // the item is left as it is (no row changed is no error).
    Status release_claim(const std::string& item_id);
    // The items whose status is "running", oldest first.
    Result<std::vector<QueueItem>> running_items();
    // Marks the item "failed" with the code and message when it is still "running".
    Status fail_running_item(const std::string& item_id, std::string_view error_code, const std::string& error_message);
    // The batches whose status is "queued" or "running".
    Result<std::vector<std::string>> unsettled_batch_ids();
    // The batch's "success" items whose stored_path an item of another batch, not undone, also
    // names and stored later. When an item stored its copy is the time of its "item.success"
    // event; without one (a process ended between the two writes), the time it became "success"
    // while it still is, else the time it was queued.
    Result<std::vector<std::string>> success_items_stored_again_later(const std::string& batch_id);
    // Puts the batch's failed items back in the queue, keeping their hashes and paths; the ids
    // of the items this call re-queued, in no particular order. An item is re-queued only from
    // "failed", so of two calls at once each item counts for one of them only. The batch's
    // status is recomputed only when an item was re-queued: a retry that moves nothing changes
    // nothing.
    Result<std::vector<std::string>> requeue_failed_items(const std::string& batch_id);

private:
    template <class... Args>
    Status update_one(std::string_view entity, const std::string& id, std::string_view sql, const Args&... values);

    SqliteConnection& conn_;
};

}  // namespace pelmarin
