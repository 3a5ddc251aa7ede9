#pragma once

#include <memory>

#include "agent/worker/kept_folder.hpp"
#include "common/result.hpp"
#include "db/app_context.hpp"
#include "db/sqlite.hpp"
#include "db/step_connections.hpp"
#include "platform/file_lock.hpp"

namespace pelmarin {

// One processor's hold on the queue while it processes items: the processors' lock
// ("pelmarin.processors.lock" beside the database) held shared, which tells every other
// processor that this one is alive, one idle connection that keeps the write-ahead log open
// between steps, and the connections its steps borrow.
class ProcessorSession {
public:
    // With `recover_interrupted`, a processor that finds itself alone (it can take the lock
    // exclusively) first settles what a processor that died left behind: every "running" item
    // is marked "failed" (E_INTERRUPTED, "processing was interrupted") with its copy taken back,
    // and every "queued" or "running" batch gets its status recomputed.
    static Result<ProcessorSession> begin(const AppContext& ctx, bool recover_interrupted);

    // The connection for one step of this processor.
    Result<StepConnection> step_connection() { return steps_->open(); }

    // The destination folder its last item stored a copy in, kept for the next.
    KeptFolder& destination_folder() { return destination_; }

private:
    ProcessorSession(const AppContext& ctx, platform::FileLock lock, SqliteConnection keeper)
        : lock_(std::move(lock)), keeper_(std::move(keeper)), steps_(std::make_unique<StepConnections>(ctx)) {}

    platform::FileLock lock_;
    SqliteConnection keeper_;
    KeptFolder destination_;
    // Declared last: its connections close before the keeper does, so that the keeper's close
    // is the last one and checkpoints the log.
    std::unique_ptr<StepConnections> steps_;
};

// What a processor that keeps no session from one item to the next (the service loop, the
// watcher) does once when it starts, as a drain does: when no other processor is alive, it
// settles what a dead one left (see recover_interrupted_items). The lock is let go again.
Status recover_when_alone(const AppContext& ctx);

// The items a processor that died left "running": marked failed, their manifest records and
// the copies those records name (when they still hold the item's content) removed, and the
// unsettled batches recomputed. Only safe while no other processor is alive.
Status recover_interrupted_items(const AppContext& ctx, SqliteConnection& conn);

}  // namespace pelmarin
