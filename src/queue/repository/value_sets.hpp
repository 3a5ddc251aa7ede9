/*
 * Gives one compile-time spelling to the texts the queue columns store, so that code writing a row
 * and code comparing it cannot drift apart. Each struct holds nothing but static constants and
 * acts as a scope for one column's values. The two status sets and the stage set also carry an
 * array listing their members. Rows already stored keep their text, so changing a spelling here
 * makes older rows stop matching.
 */
#pragma once

#include <array>
#include <string_view>

// The texts the queue tables hold in their status, stage, source, type and code columns.
// The database does not constrain the columns to these sets; rows are read with whatever
// text they hold.
namespace pelmarin {

struct ItemStatus {
    static constexpr std::string_view queued = "queued";
    static constexpr std::string_view running = "running";
    static constexpr std::string_view success = "success";
    static constexpr std::string_view duplicate = "duplicate";
    static constexpr std::string_view failed = "failed";
    static constexpr std::string_view undone = "undone";
    static constexpr std::string_view undo_skipped_modified = "undo_skipped_modified";
    // The element count is written by hand. A new status needs both an entry and a higher count:
    // too many entries fail to compile, while a count raised without an entry leaves an empty text
    // at the end of the array.
    static constexpr std::array<std::string_view, 7> all = {queued, running, success, duplicate,
                                                            failed, undone, undo_skipped_modified};
};

// Shares its first six texts with ItemStatus. Just the last one differs: a batch can be partially
// undone, while an item can be skipped by an undo.
struct BatchStatus {
    static constexpr std::string_view queued = "queued";
    static constexpr std::string_view running = "running";
    static constexpr std::string_view success = "success";
    static constexpr std::string_view duplicate = "duplicate";
    static constexpr std::string_view failed = "failed";
    static constexpr std::string_view undone = "undone";
    static constexpr std::string_view partially_undone = "partially_undone";
    static constexpr std::array<std::string_view, 7> all = {queued, running, success, duplicate,
                                                            failed, undone, partially_undone};
};

// No stage text equals a status text, so the two columns cannot be mistaken for each other when
// read.
struct ItemStage {
    static constexpr std::string_view validating = "validating";
    static constexpr std::string_view hashing = "hashing";
    static constexpr std::string_view copying = "copying";
    static constexpr std::string_view frontmatter = "frontmatter";
    static constexpr std::array<std::string_view, 4> all = {validating, hashing, copying, frontmatter};
};

struct BatchSource {
    static constexpr std::string_view cli = "cli";
    static constexpr std::string_view watcher = "watcher";
};

struct EntityType {
    static constexpr std::string_view batch = "batch";
    static constexpr std::string_view item = "item";
};

// The part before the dot is the EntityType text the event concerns, as in "item.failed". Statuses
// and events do not map one to one: running has no event here.
struct EventType {
    static constexpr std::string_view batch_queued = "batch.queued";
    static constexpr std::string_view item_queued = "item.queued";
    static constexpr std::string_view item_retry_queued = "item.retry_queued";
    static constexpr std::string_view item_failed = "item.failed";
    static constexpr std::string_view item_duplicate = "item.duplicate";
    static constexpr std::string_view item_success = "item.success";
    static constexpr std::string_view item_undone = "item.undone";
    static constexpr std::string_view item_undo_skipped_modified = "item.undo_skipped_modified";
    static constexpr std::string_view batch_undo_completed = "batch.undo_completed";
};

// Codes have their own spelling and are not derived from a status: the code is E_UNDO_MODIFIED
// where the item status is undo_skipped_modified.
struct ErrorCode {
    static constexpr std::string_view target_missing = "E_TARGET_MISSING";
    static constexpr std::string_view source_invalid = "E_SOURCE_INVALID";
    static constexpr std::string_view hash_failed = "E_HASH_FAILED";
    static constexpr std::string_view copy_failed = "E_COPY_FAILED";
    static constexpr std::string_view frontmatter_failed = "E_FRONTMATTER_FAILED";
    static constexpr std::string_view manifest_failed = "E_MANIFEST_FAILED";
    static constexpr std::string_view undo_modified = "E_UNDO_MODIFIED";
    // An item found "running" by a processor that knows no other processor is alive.
    static constexpr std::string_view interrupted = "E_INTERRUPTED";
    // An item claimed from the queue whose batch does not exist.
    static constexpr std::string_view batch_missing = "E_BATCH_MISSING";
};

}  // namespace pelmarin
