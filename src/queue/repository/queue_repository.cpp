/*
 * Stores and reads batches, items, events and manifest records through SQLite on the connection
 * held in conn_. An item is claimed from queued to running, is given a stage and a hash, and ends
 * in a settled status, after which refresh_batch_status derives the batch's status from all its
 * items. Rows are mapped by column position, so the shared column lists, the bind calls and the
 * row readers must keep one order. No method opens a transaction, so writes that must stand or
 * fall together need one around the calls. Updates guarded by a status test tell from the
 * changed-row count whether they took effect.
 */
#include "queue/repository/queue_repository.hpp"

#include <fmt/format.h>

#include "common/time.hpp"

namespace pelmarin {
namespace {

// insert_batch binds its seven values in this order, and batch_from_row receives rows selected in
// it, so a column added or moved here has to be changed in those places too.
constexpr std::string_view batch_columns = "batch_id, source, target_id, status, source_count, created_at, updated_at";

// Twenty names, matching ?1 to ?20 in insert_item. Queries that need one more value select it
// after this list and read it as the last column, which leaves the positions item_from_row sees
// unchanged.
constexpr std::string_view item_columns =
    "item_id, batch_id, target_id, source_path, source_name, file_ext, status, stage, source_size, sha256, "
    "stored_sha256, stored_path, duplicate_of, error_code, error_message, cli_tags, import_subfolder, "
    "template_name, created_at, updated_at";

constexpr std::string_view event_columns = "event_id, entity_type, entity_id, event_type, payload_json, created_at";

// Times are stored as text, and the queries sort and compare them as text, so each write has to
// use this one format.
std::string now_text() { return format_rfc3339(now_utc()); }

// Steps until the statement has no more rows. No match gives an empty vector, not an error, while
// a failed step or an unreadable row discards the rows already gathered.
template <class T, class Reader>
Result<std::vector<T>> read_all(SqliteStatement& stmt, Reader read) {
    std::vector<T> rows;
    for (;;) {
        PEL_TRY(bool row, stmt.step());
        if (!row) return rows;
        PEL_TRY(T value, read(stmt));
        rows.push_back(std::move(value));
    }
}

// Gives the first row, or an empty optional when there is none. Further rows are stepped over and
// dropped, so a query that may match several has to order them if the choice matters.
template <class T, class Reader>
Result<std::optional<T>> read_optional(SqliteStatement& stmt, Reader read) {
    PEL_TRY(bool row, stmt.step());
    if (!row) return std::optional<T>();
    // The value is taken before the statement moves on, because SQLite keeps a row's columns valid
    // only until the next step.
    PEL_TRY(T value, read(stmt));
    // Steps to the end so that a write statement (the claim) completes.
    PEL_TRY_STATUS(stmt.run());
    return std::optional<T>(std::move(value));
}

// Meant for queries such as COUNT or EXISTS, which yield one row whatever the tables hold, so "no
// match" arrives as 0 and not as the no-rows error.
Result<int64_t> read_single_int(SqliteStatement& stmt) {
    PEL_TRY(bool row, stmt.step());
    if (!row) return ErrorChain::no_rows();
    return stmt.column_int64(0);
}

}  // namespace

// ---- inserts ----

Status QueueRepository::insert_batch(const Batch& b) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare(fmt::format("INSERT INTO batches ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                                            batch_columns)));
    // The values follow batch_columns name by name. Both times are turned into text here, in the
    // same format now_text() gives, so that later updates and sorting agree with them.
    PEL_TRY_STATUS(stmt.bind_all(b.batch_id, b.source, b.target_id, b.status, b.source_count,
                                 format_rfc3339(b.created_at), format_rfc3339(b.updated_at)));
    return stmt.run();
}

Status QueueRepository::insert_item(const QueueItem& i) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format("INSERT INTO items ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                                      "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)",
                                      item_columns)));
    // The order repeats item_columns. Many neighbours are texts, so two swapped arguments would
    // still be accepted and would land in each other's columns.
    PEL_TRY_STATUS(stmt.bind_all(i.item_id, i.batch_id, i.target_id, i.source_path, i.source_name, i.file_ext,
                                 i.status, i.stage, i.source_size, i.sha256, i.stored_sha256, i.stored_path,
                                 i.duplicate_of, i.error_code, i.error_message, i.cli_tags, i.import_subfolder,
                                 i.template_name, format_rfc3339(i.created_at), format_rfc3339(i.updated_at)));
    return stmt.run();
}

Status QueueRepository::insert_event(const QueueEvent& e) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format("INSERT INTO events ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6)", event_columns)));
    // The payload is stored as text in payload_json; the other values follow event_columns.
    PEL_TRY_STATUS(stmt.bind_all(e.event_id, e.entity_type, e.entity_id, e.event_type, payload_to_text(e.payload),
                                 format_rfc3339(e.created_at)));
    return stmt.run();
}

Status QueueRepository::insert_manifest_record(const ManifestRecord& r) {
    // The columns are spelled out here because the reads of this table each select their own few
    // columns, so there is no shared list to keep in step.
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("INSERT INTO manifest_records (record_id, item_id, target_id, source_path, stored_path, "
                          "source_name, file_ext, source_size, sha256, created_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    PEL_TRY_STATUS(stmt.bind_all(r.record_id, r.item_id, r.target_id, r.source_path, r.stored_path, r.source_name,
                                 r.file_ext, r.source_size, r.sha256, format_rfc3339(r.created_at)));
    return stmt.run();
}

// ---- reads ----

Result<std::vector<Batch>> QueueRepository::list_batches(int64_t limit) {
    // SQLite takes a negative limit as no limit, and a limit of 0 yields no rows. The newest
    // batches come first.
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format("SELECT {} FROM batches ORDER BY created_at DESC LIMIT ?1", batch_columns)));
    PEL_TRY_STATUS(stmt.bind_all(limit));
    return read_all<Batch>(stmt, batch_from_row);
}

Result<std::vector<Batch>> QueueRepository::list_batches_by_status(int64_t limit,
                                                                   const std::optional<std::string>& status) {
    // An absent status means no filter. It cannot be bound as NULL instead, since "status = NULL"
    // matches no row in SQL.
    if (!status) return list_batches(limit);
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format("SELECT {} FROM batches WHERE status = ?1 ORDER BY created_at DESC LIMIT ?2",
                                      batch_columns)));
    PEL_TRY_STATUS(stmt.bind_all(*status, limit));
    return read_all<Batch>(stmt, batch_from_row);
}

// An unknown id is an error here, unlike in find_item, so the call also serves as an existence
// check, as in requeue_failed_items.
Result<Batch> QueueRepository::get_batch(const std::string& batch_id) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format("SELECT {} FROM batches WHERE batch_id = ?1", batch_columns)));
    PEL_TRY_STATUS(stmt.bind_all(batch_id));
    PEL_TRY(auto batch, read_optional<Batch>(stmt, batch_from_row));
    if (!batch) return ErrorChain::no_rows();
    return std::move(*batch);
}

// The oldest item comes first. An unknown batch gives an empty list, the same as a batch without
// items.
Result<std::vector<QueueItem>> QueueRepository::items_of_batch(const std::string& batch_id) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare(fmt::format(
                                      "SELECT {} FROM items WHERE batch_id = ?1 ORDER BY created_at ASC", item_columns)));
    PEL_TRY_STATUS(stmt.bind_all(batch_id));
    return read_all<QueueItem>(stmt, item_from_row);
}

// Pages by rowid rather than by offset, so items that leave the success status between two calls
// do not shift the ones still to come. With success rows 3, 7 and 9 and a limit of 2, a call from
// 0 returns 3 and 7 with next_row 8; a call from 8 returns 9 with next_row 10; a call from 10
// returns no items.
Result<ItemPage> QueueRepository::success_items_of_batch_from(const std::string& batch_id, int64_t from_row,
                                                              int64_t limit) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format("SELECT {}, rowid FROM items WHERE batch_id = ?1 AND status = ?2 "
                                      "AND rowid >= ?3 ORDER BY rowid ASC LIMIT ?4",
                                      item_columns)));
    PEL_TRY_STATUS(stmt.bind_all(batch_id, ItemStatus::success, from_row, limit));
    ItemPage page;
    // An empty page keeps the position it was asked for, so the caller's cursor never moves back.
    page.next_row = from_row;
    PEL_TRY(page.items, read_all<QueueItem>(stmt, [&](const SqliteStatement& row) -> Result<QueueItem> {
        // The rowid was selected after item_columns, so it is the last column.
        PEL_TRY(const int64_t rowid, row.column_int64(row.column_count() - 1));
        // Rows arrive in ascending rowid, so the last one read leaves the right value: one past
        // itself, since the query tests with >=.
        page.next_row = rowid + 1;
        return item_from_row(row);
    }));
    return page;
}

// A missing item is an empty optional, not an error.
Result<std::optional<QueueItem>> QueueRepository::find_item(const std::string& item_id) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare(fmt::format("SELECT {} FROM items WHERE item_id = ?1", item_columns)));
    PEL_TRY_STATUS(stmt.bind_all(item_id));
    return read_optional<QueueItem>(stmt, item_from_row);
}

// Only looks: the item stays queued, and another connection may claim it right after. Taking an
// item for work goes through claim_next_queued_item.
Result<std::optional<QueueItem>> QueueRepository::next_queued_item() {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format("SELECT {} FROM items WHERE status = ?1 ORDER BY created_at ASC LIMIT 1",
                                      item_columns)));
    PEL_TRY_STATUS(stmt.bind_all(ItemStatus::queued));
    return read_optional<QueueItem>(stmt, item_from_row);
}

// An empty result means nothing was queued. RETURNING gives the row as it stands after the update,
// so the returned item already says running. The stage is left as it was, which release_claim
// relies on to tell a fresh claim from work already begun.
Result<std::optional<ClaimedItem>> QueueRepository::claim_next_queued_item() {
    // One statement takes the write lock before it reads, so the chosen row cannot be taken
    // by another connection in between; the status test guards the row once more. The batch's
    // status comes back with it, read in the same transaction, so that the processor need not
    // read it on its own.
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format(
                "UPDATE items SET status = ?1, updated_at = ?2 "
                "WHERE item_id = (SELECT item_id FROM items WHERE status = ?3 ORDER BY created_at ASC LIMIT 1) "
                "AND status = ?3 RETURNING {}, (SELECT status FROM batches WHERE batch_id = items.batch_id)",
                item_columns)));
    // The ?3 placeholder appears twice in the statement but is bound once, as numbered parameters
    // share their value.
    PEL_TRY_STATUS(stmt.bind_all(ItemStatus::running, now_text(), ItemStatus::queued));
    return read_optional<ClaimedItem>(stmt, [](const SqliteStatement& row) -> Result<ClaimedItem> {
        ClaimedItem claimed;
        PEL_TRY(claimed.item, item_from_row(row));
        // The subquery's column comes last, after item_columns. It is NULL when the batch has no
        // row, and mark_batch_running turns that empty value into a "batch not found" error.
        PEL_TRY(claimed.batch_status, row.column_optional_text(row.column_count() - 1));
        return claimed;
    });
}

// The oldest event comes first. The entity type is part of the key, so a batch and an item that
// shared an id would keep separate histories.
Result<std::vector<QueueEvent>> QueueRepository::events_of_entity(const std::string& entity_type,
                                                                  const std::string& entity_id) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format(
                "SELECT {} FROM events WHERE entity_type = ?1 AND entity_id = ?2 ORDER BY created_at ASC",
                event_columns)));
    PEL_TRY_STATUS(stmt.bind_all(entity_type, entity_id));
    return read_all<QueueEvent>(stmt, event_from_row);
}

// Looks for content the target already holds, by its hash. Should several records match, an
// unspecified one is returned, as the query has no order; manifest_claims returns them all.
Result<std::optional<ManifestMatch>> QueueRepository::find_manifest_record(const std::string& target_id,
                                                                          const std::string& sha256) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("SELECT record_id, stored_path FROM manifest_records WHERE target_id = ?1 AND sha256 = ?2"));
    PEL_TRY_STATUS(stmt.bind_all(target_id, sha256));
    return read_optional<ManifestMatch>(stmt, [](const SqliteStatement& row) -> Result<ManifestMatch> {
        ManifestMatch m;
        PEL_TRY(m.record_id, row.column_text(0));
        PEL_TRY(m.stored_path, row.column_text(1));
        return m;
    });
}

namespace {

// The creation time stays the stored text, unparsed, which is the form manifest_claims_since takes
// and compares.
Result<ManifestClaim> claim_from_row(const SqliteStatement& row) {
    ManifestClaim claim;
    PEL_TRY(claim.record_id, row.column_text(0));
    PEL_TRY(claim.item_id, row.column_text(1));
    PEL_TRY(claim.stored_path, row.column_text(2));
    PEL_TRY(claim.created_at, row.column_text(3));
    return claim;
}

}  // namespace

// Returns every record of this content in the target, with the item that made it, so that the
// caller can tell its own record from those of other items. The order is unspecified.
Result<std::vector<ManifestClaim>> QueueRepository::manifest_claims(const std::string& target_id,
                                                                   const std::string& sha256) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare("SELECT record_id, item_id, stored_path, created_at "
                                                "FROM manifest_records WHERE target_id = ?1 AND sha256 = ?2"));
    PEL_TRY_STATUS(stmt.bind_all(target_id, sha256));
    return read_all<ManifestClaim>(stmt, claim_from_row);
}

// The bound is inclusive: a record made at exactly created_at is returned as well, so a caller
// that passes the time of a record it knows gets that record back too. The comparison is between
// texts and needs the format now_text() writes.
Result<std::vector<ManifestClaim>> QueueRepository::manifest_claims_since(const std::string& target_id,
                                                                         const std::string& created_at) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare("SELECT record_id, item_id, stored_path, created_at "
                                                "FROM manifest_records WHERE target_id = ?1 AND created_at >= ?2"));
    PEL_TRY_STATUS(stmt.bind_all(target_id, created_at));
    return read_all<ManifestClaim>(stmt, claim_from_row);
}

Result<bool> QueueRepository::has_event(std::string_view entity_type, const std::string& entity_id,
                                        std::string_view event_type) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare("SELECT 1 FROM events WHERE entity_type = ?1 AND entity_id = ?2 "
                                                "AND event_type = ?3 LIMIT 1"));
    PEL_TRY_STATUS(stmt.bind_all(entity_type, entity_id, event_type));
    // Only the presence of a row matters, so the reader ignores its columns and returns a fixed 1.
    // LIMIT 1 lets the search stop at the first match.
    PEL_TRY(const auto found, read_optional<int64_t>(stmt, [](const SqliteStatement&) -> Result<int64_t> { return 1; }));
    return found.has_value();
}

// Loads the records of the whole target at once, in no set order, so memory grows with the size of
// the target.
Result<std::vector<ManifestEntry>> QueueRepository::manifest_records_of_target(const std::string& target_id) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("SELECT record_id, stored_path, source_name, sha256 FROM manifest_records WHERE target_id = ?1"));
    PEL_TRY_STATUS(stmt.bind_all(target_id));
    return read_all<ManifestEntry>(stmt, manifest_entry_from_row);
}

// An unknown target counts 0, the same as one with nothing queued.
Result<int64_t> QueueRepository::count_queued_items_of_target(const std::string& target_id) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare("SELECT COUNT(*) FROM items WHERE target_id = ?1 AND status = ?2"));
    PEL_TRY_STATUS(stmt.bind_all(target_id, ItemStatus::queued));
    return read_single_int(stmt);
}

// All six figures come from one statement, so they describe the same moment even while another
// connection writes. SUM over no rows is NULL, which the outer COALESCE turns into 0; a record
// without a size adds 0, so sizes 100, NULL and 50 give 150. The last import is read from events
// without testing the item's present status, so an item undone since then leaves success_count but
// still counts for last_import_at.
Result<TargetStats> QueueRepository::target_stats(const std::string& target_id) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("SELECT "
                          "(SELECT COUNT(*) FROM manifest_records WHERE target_id = ?1), "
                          "(SELECT COALESCE(SUM(COALESCE(source_size, 0)), 0) FROM manifest_records WHERE target_id = ?1), "
                          "(SELECT COUNT(*) FROM items WHERE target_id = ?1 AND status = ?2), "
                          "(SELECT COUNT(*) FROM items WHERE target_id = ?1 AND status = ?3), "
                          "(SELECT COUNT(*) FROM items WHERE target_id = ?1 AND status = ?4), "
                          "(SELECT MAX(created_at) FROM events WHERE entity_type = 'item' "
                          "AND event_type = 'item.success' "
                          "AND entity_id IN (SELECT item_id FROM items WHERE target_id = ?1))"));
    // The order of these statuses fixes the order of the counts read below: duplicate, success,
    // failed.
    PEL_TRY_STATUS(stmt.bind_all(target_id, ItemStatus::duplicate, ItemStatus::success, ItemStatus::failed));
    PEL_TRY(bool row, stmt.step());
    if (!row) return ErrorChain::no_rows();
    TargetStats s;
    PEL_TRY(s.record_count, stmt.column_int64(0));
    PEL_TRY(s.storage_bytes, stmt.column_int64(1));
    PEL_TRY(s.duplicate_count, stmt.column_int64(2));
    PEL_TRY(s.success_count, stmt.column_int64(3));
    PEL_TRY(s.failed_count, stmt.column_int64(4));
    // MAX over no events is NULL, so a target without a successful import has no time here.
    PEL_TRY(s.last_import_at, stmt.column_optional_text(5));
    return s;
}

// The size-limit count is a part of the failed count, not an addition to it: a batch of 10 items
// with 3 failures, one of them over the size limit, gives 10, 3 and 1. An unknown batch gives
// three zeros.
Result<BatchOutcome> QueueRepository::batch_outcome(const std::string& batch_id) {
    // instr, unlike LIKE, matches case-sensitively, as the size check's own message is written.
    // The counts come from the index on items(batch_id, status) alone; only the failed items'
    // rows are read, for their messages, rather than every row of the batch.
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("SELECT (SELECT COUNT(*) FROM items WHERE batch_id = ?1), "
                          "(SELECT COUNT(*) FROM items WHERE batch_id = ?1 AND status = ?2), "
                          "(SELECT COUNT(*) FROM items WHERE batch_id = ?1 AND status = ?2 "
                          "AND instr(COALESCE(error_message, ''), ?3) > 0)"));
    // This text has to occur in the message stored by mark_item_failed or fail_running_item. If
    // the wording of the size check changes, this must change with it, or such failures count only
    // as ordinary ones.
    PEL_TRY_STATUS(stmt.bind_all(batch_id, ItemStatus::failed, std::string("exceeds max size")));
    PEL_TRY(bool row, stmt.step());
    if (!row) return ErrorChain::no_rows();
    BatchOutcome outcome;
    PEL_TRY(outcome.items, stmt.column_int64(0));
    PEL_TRY(outcome.failed, stmt.column_int64(1));
    PEL_TRY(outcome.failed_on_size_limit, stmt.column_int64(2));
    return outcome;
}

// Both counts come from one statement, so an item claimed in the meantime is seen either as queued
// or as running, not as both or neither.
Result<UnsettledItems> QueueRepository::unsettled_items_of_batch(const std::string& batch_id) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("SELECT (SELECT COUNT(*) FROM items WHERE batch_id = ?1 AND status = ?2), "
                          "(SELECT COUNT(*) FROM items WHERE batch_id = ?1 AND status = ?3)"));
    PEL_TRY_STATUS(stmt.bind_all(batch_id, ItemStatus::queued, ItemStatus::running));
    PEL_TRY(bool row, stmt.step());
    if (!row) return ErrorChain::no_rows();
    UnsettledItems unsettled;
    PEL_TRY(unsettled.queued, stmt.column_int64(0));
    PEL_TRY(unsettled.running, stmt.column_int64(1));
    return unsettled;
}

// ---- updates ----

template <class... Args>
Status QueueRepository::update_one(std::string_view entity, const std::string& id, std::string_view sql,
                                   const Args&... values) {
    // The values bind to ?1, ?2 and so on in the order given. The id parameter only feeds the
    // error message, so callers pass the id among the values as well.
    PEL_TRY(SqliteStatement stmt, conn_.prepare(sql));
    PEL_TRY_STATUS(stmt.bind_all(values...));
    PEL_TRY_STATUS(stmt.run());
    // SQLite counts each row the WHERE clause matched, even if its values did not change, so 0
    // means that the row does not exist. The count belongs to the latest write on the connection
    // and must be read before another one runs.
    if (conn_.changes() == 0) return ErrorChain::message(fmt::format("{} not found: {}", entity, id));
    return {};
}

// Tries the cheap update first, which applies only to an item that is already running. If that
// touches no row, the item either has another status or does not exist, and the second update
// settles which: it sets the status along with the stage, or fails with "item not found".
Status QueueRepository::set_item_stage(const std::string& item_id, std::string_view stage) {
    const std::string now = now_text();
    // A running item keeps its status: naming the status in the update would rewrite its
    // entries in the indexes on status, a page write each, for a value that does not change.
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("UPDATE items SET stage = ?2, updated_at = ?3 WHERE item_id = ?4 AND status = ?1"));
    // Here ?1 is the status tested, and in the fallback below it is the status written, so both
    // statements take the same four values in the same order.
    PEL_TRY_STATUS(stmt.bind_all(ItemStatus::running, stage, now, item_id));
    PEL_TRY_STATUS(stmt.run());
    if (conn_.changes() > 0) return {};
    return update_one("item", item_id, "UPDATE items SET status = ?1, stage = ?2, updated_at = ?3 WHERE item_id = ?4",
                      ItemStatus::running, stage, now, item_id);
}

// Records what was measured of the source and leaves status and stage alone, so it can run between
// two stage changes.
Status QueueRepository::set_item_hash(const std::string& item_id, const std::string& sha256, int64_t source_size) {
    return update_one("item", item_id,
                      "UPDATE items SET sha256 = ?1, source_size = ?2, updated_at = ?3 WHERE item_id = ?4", sha256,
                      source_size, now_text(), item_id);
}

// Clears the stage, since a settled item is in none. The present status is not tested, so the
// caller must own the item. The stored path written here is what success_items_stored_again_later
// later compares between batches.
Status QueueRepository::mark_item_success(const std::string& item_id, const std::string& stored_path,
                                          const std::string& stored_sha256) {
    return update_one("item", item_id,
                      "UPDATE items SET status = ?1, stored_path = ?2, stored_sha256 = ?3, stage = NULL, "
                      "updated_at = ?4 WHERE item_id = ?5",
                      ItemStatus::success, stored_path, stored_sha256, now_text(), item_id);
}

// Settles the item without a stored path of its own: only the reference in duplicate_of is
// written, and stored_path keeps what it held.
Status QueueRepository::mark_item_duplicate(const std::string& item_id, const std::string& duplicate_of) {
    return update_one("item", item_id,
                      "UPDATE items SET status = ?1, duplicate_of = ?2, stage = NULL, updated_at = ?3 WHERE item_id = ?4",
                      ItemStatus::duplicate, duplicate_of, now_text(), item_id);
}

// Applies whatever status the item has, and an unknown id is an error. fail_running_item is the
// guarded form, for an item that may have been settled by someone else. The message is kept in
// full, as batch_outcome searches it.
Status QueueRepository::mark_item_failed(const std::string& item_id, std::string_view error_code,
                                         const std::string& error_message) {
    return update_one("item", item_id,
                      "UPDATE items SET status = ?1, error_code = ?2, error_message = ?3, stage = NULL, "
                      "updated_at = ?4 WHERE item_id = ?5",
                      ItemStatus::failed, error_code, error_message, now_text(), item_id);
}

// Removes the error fields but keeps hash and stored path, so the row still tells what had been
// imported. No status is tested; undo_success_item does the same only for an item still in
// success.
Status QueueRepository::mark_item_undone(const std::string& item_id) {
    return update_one("item", item_id,
                      "UPDATE items SET status = ?1, stage = NULL, error_code = NULL, error_message = NULL, "
                      "updated_at = ?2 WHERE item_id = ?3",
                      ItemStatus::undone, now_text(), item_id);
}

// Records that the undo left the item's file in place, with a code and a message saying why. This
// is the form without a status test; skip_success_item has one.
Status QueueRepository::mark_item_undo_skipped(const std::string& item_id, const std::string& message) {
    return update_one("item", item_id,
                      "UPDATE items SET status = ?1, stage = NULL, error_code = ?2, error_message = ?3, "
                      "updated_at = ?4 WHERE item_id = ?5",
                      ItemStatus::undo_skipped_modified, ErrorCode::undo_modified, message, now_text(), item_id);
}

// The status test sits in the update itself, so of two callers undoing the same item the first
// gets true and the second false. False also covers an unknown id; neither case is an error.
Result<bool> QueueRepository::undo_success_item(const std::string& item_id) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("UPDATE items SET status = ?1, stage = NULL, error_code = NULL, error_message = NULL, "
                          "updated_at = ?2 WHERE item_id = ?3 AND status = ?4"));
    PEL_TRY_STATUS(stmt.bind_all(ItemStatus::undone, now_text(), item_id, ItemStatus::success));
    PEL_TRY_STATUS(stmt.run());
    return conn_.changes() > 0;
}

// The counterpart of undo_success_item for an item whose undo is skipped: the same guard on
// success, but the reason is stored instead of the error fields being cleared.
Result<bool> QueueRepository::skip_success_item(const std::string& item_id, const std::string& message) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("UPDATE items SET status = ?1, stage = NULL, error_code = ?2, error_message = ?3, "
                          "updated_at = ?4 WHERE item_id = ?5 AND status = ?6"));
    PEL_TRY_STATUS(stmt.bind_all(ItemStatus::undo_skipped_modified, ErrorCode::undo_modified, message, now_text(),
                                 item_id, ItemStatus::success));
    PEL_TRY_STATUS(stmt.run());
    return conn_.changes() > 0;
}

// Changes the status only if it still is the expected one. With expected queued and a batch
// already running, nothing is written and the result is false, so the caller learns that another
// writer came first.
Result<bool> QueueRepository::set_batch_status_from(const std::string& batch_id, std::string_view expected,
                                                    std::string_view status) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("UPDATE batches SET status = ?1, updated_at = ?2 WHERE batch_id = ?3 AND status = ?4"));
    PEL_TRY_STATUS(stmt.bind_all(status, now_text(), batch_id, expected));
    PEL_TRY_STATUS(stmt.run());
    return conn_.changes() > 0;
}

// Overwrites the status without looking at the old one or at the items; refresh_batch_status
// derives it from them instead.
Status QueueRepository::set_batch_status(const std::string& batch_id, std::string_view status) {
    return update_one("batch", batch_id, "UPDATE batches SET status = ?1, updated_at = ?2 WHERE batch_id = ?3",
                      status, now_text(), batch_id);
}

// Takes the batch status that claim_next_queued_item returned, so the batch is not read again for
// each item.
Status QueueRepository::mark_batch_running(const std::string& batch_id,
                                           const std::optional<std::string>& status_at_claim) {
    if (!status_at_claim) return ErrorChain::message(fmt::format("batch not found: {}", batch_id));
    // Once the first claimed item has set the batch running, later items usually stop here and
    // cost no write.
    if (*status_at_claim == BatchStatus::running) return {};
    // Another processor may have set it running since the claim: then nothing changes.
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("UPDATE batches SET status = ?1, updated_at = ?2 WHERE batch_id = ?3 AND status <> ?1"));
    PEL_TRY_STATUS(stmt.bind_all(BatchStatus::running, now_text(), batch_id));
    // No changed-row check follows, because zero rows is the expected outcome when another
    // processor was first.
    return stmt.run();
}

// ---- deletes and derived operations ----

Result<int64_t> QueueRepository::delete_manifest_records_of_item(const std::string& target_id,
                                                                 const std::string& sha256,
                                                                 const std::string& item_id) {
    // The item id is part of the condition so that a record another item made for the same content
    // stays. The result is the number of records removed, and 0 is no error.
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("DELETE FROM manifest_records WHERE target_id = ?1 AND sha256 = ?2 AND item_id = ?3"));
    PEL_TRY_STATUS(stmt.bind_all(target_id, sha256, item_id));
    PEL_TRY_STATUS(stmt.run());
    return conn_.changes();
}

// Here a missing record is an error, unlike in delete_stale_manifest_record, which reports it as
// false.
Status QueueRepository::delete_manifest_record(const std::string& record_id) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare("DELETE FROM manifest_records WHERE record_id = ?1"));
    PEL_TRY_STATUS(stmt.bind_all(record_id));
    PEL_TRY_STATUS(stmt.run());
    if (conn_.changes() == 0) return ErrorChain::message(fmt::format("record not found: {}", record_id));
    return {};
}

// Points the record at a new place for the same content. Only the record changes: the item's own
// stored_path is not touched, nor is any file moved.
Status QueueRepository::set_manifest_stored_path(const std::string& record_id, const std::string& stored_path) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare("UPDATE manifest_records SET stored_path = ?1 WHERE record_id = ?2"));
    PEL_TRY_STATUS(stmt.bind_all(stored_path, record_id));
    PEL_TRY_STATUS(stmt.run());
    if (conn_.changes() == 0) return ErrorChain::message(fmt::format("record not found: {}", record_id));
    return {};
}

// A record whose item has no row at all is deleted too, since NOT EXISTS then holds. False means
// that the item is running or that the record was already gone.
Result<bool> QueueRepository::delete_stale_manifest_record(const std::string& record_id) {
    // One statement, so that the item cannot start running between the test and the deletion.
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("DELETE FROM manifest_records WHERE record_id = ?1 AND NOT EXISTS "
                          "(SELECT 1 FROM items AS i WHERE i.item_id = manifest_records.item_id AND i.status = ?2)"));
    PEL_TRY_STATUS(stmt.bind_all(record_id, ItemStatus::running));
    PEL_TRY_STATUS(stmt.run());
    return conn_.changes() > 0;
}

// Tells whether the record belongs to an item in progress other than the caller's own, which is
// itself running and would otherwise always count. An unknown record, or one whose item has no
// row, gives false.
Result<bool> QueueRepository::manifest_record_item_running(const std::string& record_id,
                                                           const std::string& other_than_item_id) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("SELECT EXISTS (SELECT 1 FROM manifest_records AS m JOIN items AS i ON i.item_id = m.item_id "
                          "WHERE m.record_id = ?1 AND i.status = ?2 AND i.item_id <> ?3)"));
    PEL_TRY_STATUS(stmt.bind_all(record_id, ItemStatus::running, other_than_item_id));
    // EXISTS yields one row holding 0 or 1, so the no-rows error of read_single_int does not arise
    // from an unknown record.
    PEL_TRY(const int64_t found, read_single_int(stmt));
    return found != 0;
}

// The oldest record comes first. An item that made no record gives an empty list.
Result<std::vector<ManifestMatch>> QueueRepository::manifest_records_of_item(const std::string& item_id) {
    PEL_TRY(SqliteStatement stmt, conn_.prepare("SELECT record_id, stored_path FROM manifest_records "
                                                "WHERE item_id = ?1 ORDER BY created_at ASC"));
    PEL_TRY_STATUS(stmt.bind_all(item_id));
    return read_all<ManifestMatch>(stmt, [](const SqliteStatement& row) -> Result<ManifestMatch> {
        ManifestMatch m;
        PEL_TRY(m.record_id, row.column_text(0));
        PEL_TRY(m.stored_path, row.column_text(1));
        return m;
    });
}

// The first matching test decides. A running item makes the batch running; queued items make it
// running if others have finished, else queued. Then undone or undo-skipped items make it
// partially undone if any was skipped or is still a success, else undone. After that any failure
// makes it failed, as does having no items; any success makes it success, and only duplicates
// remain for the last case.
Status QueueRepository::refresh_batch_status(const std::string& batch_id) {
    // The batch-status rule, evaluated and stored in one statement so that no other writer can
    // change the items between the reading and the writing. Each test asks whether some item of
    // the batch has a status, which the index on items(batch_id, status) answers without
    // reading the batch's other items.
    return update_one("batch", batch_id,
                      "UPDATE batches SET status = CASE "
                      "WHEN EXISTS (SELECT 1 FROM items WHERE batch_id = ?1 AND status = ?2) THEN ?7 "
                      "WHEN EXISTS (SELECT 1 FROM items WHERE batch_id = ?1 AND status = ?3) THEN "
                      "CASE WHEN EXISTS (SELECT 1 FROM items WHERE batch_id = ?1 AND status IN (?4, ?5, ?6)) "
                      "THEN ?7 ELSE ?8 END "
                      "WHEN EXISTS (SELECT 1 FROM items WHERE batch_id = ?1 AND status IN (?13, ?14)) THEN "
                      "CASE WHEN EXISTS (SELECT 1 FROM items WHERE batch_id = ?1 AND status IN (?14, ?4)) "
                      "THEN ?15 ELSE ?16 END "
                      "WHEN EXISTS (SELECT 1 FROM items WHERE batch_id = ?1 AND status = ?5) THEN ?9 "
                      "WHEN NOT EXISTS (SELECT 1 FROM items WHERE batch_id = ?1) THEN ?9 "
                      "WHEN EXISTS (SELECT 1 FROM items WHERE batch_id = ?1 AND status = ?4) THEN ?10 "
                      "ELSE ?11 END, updated_at = ?12 WHERE batch_id = ?1",
                      batch_id, ItemStatus::running, ItemStatus::queued, ItemStatus::success, ItemStatus::failed,
                      ItemStatus::duplicate, BatchStatus::running, BatchStatus::queued, BatchStatus::failed,
                      BatchStatus::success, BatchStatus::duplicate, now_text(), ItemStatus::undone,
                      ItemStatus::undo_skipped_modified, BatchStatus::partially_undone, BatchStatus::undone);
}

// Returns a claimed item to the queue, but only while no stage has been set, that is, before work
// on it began. created_at does not change, so the item takes its old place in the claiming order.
// If the item has moved on, nothing is changed and no error is given.
Status QueueRepository::release_claim(const std::string& item_id) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("UPDATE items SET status = ?1, updated_at = ?2 "
                          "WHERE item_id = ?3 AND status = ?4 AND stage IS NULL"));
    PEL_TRY_STATUS(stmt.bind_all(ItemStatus::queued, now_text(), item_id, ItemStatus::running));
    return stmt.run();
}

// Covers all batches, oldest item first. The status alone does not tell whether a processor is
// still at work on an item, so the caller has to judge that.
Result<std::vector<QueueItem>> QueueRepository::running_items() {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format("SELECT {} FROM items WHERE status = ?1 ORDER BY created_at ASC", item_columns)));
    PEL_TRY_STATUS(stmt.bind_all(ItemStatus::running));
    return read_all<QueueItem>(stmt, item_from_row);
}

// Fails the item only if it is still running. One that was settled or requeued since the caller
// read it keeps its status, and the call still succeeds.
Status QueueRepository::fail_running_item(const std::string& item_id, std::string_view error_code,
                                          const std::string& error_message) {
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare("UPDATE items SET status = ?1, error_code = ?2, error_message = ?3, stage = NULL, "
                          "updated_at = ?4 WHERE item_id = ?5 AND status = ?6"));
    PEL_TRY_STATUS(stmt.bind_all(ItemStatus::failed, error_code, error_message, now_text(), item_id,
                                 ItemStatus::running));
    return stmt.run();
}

// Judges by the status stored on the batch, not by its items, so a batch whose items are all
// settled is still listed until refresh_batch_status has run for it.
Result<std::vector<std::string>> QueueRepository::unsettled_batch_ids() {
    PEL_TRY(SqliteStatement stmt, conn_.prepare("SELECT batch_id FROM batches WHERE status IN (?1, ?2)"));
    PEL_TRY_STATUS(stmt.bind_all(BatchStatus::queued, BatchStatus::running));
    return read_all<std::string>(stmt, [](const SqliteStatement& row) { return row.column_text(0); });
}

// Finds this batch's successful items whose stored path was written again afterwards by an item of
// another batch. If this batch stored a path at 10:00 and another batch stored the same path at
// 10:05, the item is returned; it is not if the other item has since been undone, or if both times
// are equal. Items without a stored path never match, as NULL equals nothing in the join.
Result<std::vector<std::string>> QueueRepository::success_items_stored_again_later(const std::string& batch_id) {
    // One join for the whole batch rather than one search of every item per copy: stored_path
    // has no index of its own, and SQLite builds a temporary one for the join.
    // An item queued before another may store its copy after it (a retry), so the order is that
    // of the copies. The times are texts of one form, whose order is that of the instants.
    const auto stored_at = [](std::string_view item) {
        // Builds the SQL for the time an item stored its copy, for the table alias given. The
        // latest success event wins, since a retried item may have more than one. Without such an
        // event it is updated_at for an item in success and created_at for any other.
        return fmt::format("COALESCE((SELECT MAX(e.created_at) FROM events AS e WHERE e.entity_type = ?4 "
                           "AND e.entity_id = {0}.item_id AND e.event_type = ?5), "
                           "CASE WHEN {0}.status = ?2 THEN {0}.updated_at ELSE {0}.created_at END)",
                           item);
    };
    // DISTINCT is needed because several later items may share one path, and each would repeat the
    // id.
    PEL_TRY(SqliteStatement stmt,
            conn_.prepare(fmt::format("SELECT DISTINCT mine.item_id FROM items AS mine JOIN items AS later "
                                      "ON later.stored_path = mine.stored_path "
                                      "WHERE mine.batch_id = ?1 AND mine.status = ?2 AND later.batch_id <> ?1 "
                                      "AND later.status <> ?3 AND {} > {}",
                                      stored_at("later"), stored_at("mine"))));
    // ?4 and ?5 are used only inside the expression stored_at builds, so this order and the
    // numbers in that text have to change together.
    PEL_TRY_STATUS(stmt.bind_all(batch_id, ItemStatus::success, ItemStatus::undone, EntityType::item,
                                 EventType::item_success));
    return read_all<std::string>(stmt, [](const SqliteStatement& row) { return row.column_text(0); });
}

// Puts each failed item of the batch back to queued and returns their ids. Their error fields are
// cleared, and so is the stage, which lets release_claim treat the next claim as fresh.
Result<std::vector<std::string>> QueueRepository::requeue_failed_items(const std::string& batch_id) {
    // Without this an unknown batch would look like one with no failed items; now it ends with the
    // no-rows error.
    PEL_TRY_STATUS(get_batch(batch_id));
    std::vector<std::string> requeued;
    {
        // The block ends the statement's life before the batch is refreshed. The update and its
        // list of ids are one statement, so the ids are exactly the rows it changed.
        PEL_TRY(SqliteStatement stmt,
                conn_.prepare("UPDATE items SET status = ?1, stage = NULL, error_code = NULL, error_message = NULL, "
                              "updated_at = ?2 WHERE batch_id = ?3 AND status = ?4 RETURNING item_id"));
        PEL_TRY_STATUS(stmt.bind_all(ItemStatus::queued, now_text(), batch_id, ItemStatus::failed));
        PEL_TRY(requeued, read_all<std::string>(stmt, [](const SqliteStatement& row) { return row.column_text(0); }));
    }
    // The stored batch status is out of date once items are queued again: two successes and one
    // failure stood as failed, and after the requeue the rule gives running. With nothing requeued
    // the batch row, including its updated_at, stays as it was.
    if (!requeued.empty()) PEL_TRY_STATUS(refresh_batch_status(batch_id));
    return requeued;
}

}  // namespace pelmarin
