#pragma once

#include <atomic>
#include <memory>

namespace pelmarin {

// Ends a long-running loop (the directory watcher, the service loop). Its owner sets it once,
// from another thread, and never resets it; the loops only read it at fixed points. Shared so
// that a detached thread may outlive the owner's reference.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace pelmarin
