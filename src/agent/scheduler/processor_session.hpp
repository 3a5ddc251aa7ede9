#pragma once

#include "common/result.hpp"
#include "db/app_context.hpp"
#include "db/sqlite.hpp"
#include "platform/file_lock.hpp"

namespace pelmarin {

// One processor's hold on the queue while it processes items: the processors' lock
// ("pelmarin.processors.lock" beside the database) held shared, which tells every other
// processor that this one is alive, and one idle connection that keeps the per-step
// connections cheap.
class ProcessorSession {
public:
    // With `recover_interrupted`, a processor that finds itself alone (it can take the lock
    // exclusively) first settles what a processor that died left behind: every "running" item
    // is marked "failed" (E_INTERRUPTED, "processing was interrupted") with its copy taken back,
    // and every "queued" or "running" batch gets its status recomputed.
    static Result<ProcessorSession> begin(const AppContext& ctx, bool recover_interrupted);

private:
    ProcessorSession(platform::FileLock lock, SqliteConnection keeper)
        : lock_(std::move(lock)), keeper_(std::move(keeper)) {}

    platform::FileLock lock_;
    SqliteConnection keeper_;
};

// The items a processor that died left "running": marked failed, their manifest records and
// the copies those records name (when they still hold the item's content) removed, and the
// unsettled batches recomputed. Only safe while no other processor is alive.
Status recover_interrupted_items(const AppContext& ctx, SqliteConnection& conn);

}  // namespace pelmarin
