#include <algorithm>
#include <thread>

#include "platform/file_lock.hpp"

namespace pelmarin::platform {

// Neither flock nor LockFileEx takes a time limit, so the wait polls the non-blocking attempt
// (LOCK_NB, LOCKFILE_FAIL_IMMEDIATELY) that both systems' try_exclusive make.
Result<bool> FileLock::exclusive_within(std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kPoll{25};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        PEL_TRY(const bool taken, try_exclusive());
        if (taken) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
    }
}

}  // namespace pelmarin::platform
