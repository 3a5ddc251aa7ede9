/*
 * Debounces file changes per watched folder: a touch stores the file's last change under one root,
 * and a later sweep takes out the files that have stayed quiet. Callers pass the time in, and both
 * calls must use the same steady clock. No locking is done here.
 */
#include "agent/watcher/settle_tracker.hpp"

#include <limits>

#include "platform/path_contains.hpp"

namespace pelmarin {
namespace {

// Seconds beyond what the clock can subtract mean "never settles before now": the cutoff is
// the current time itself.
std::chrono::seconds clamp_debounce(std::uint64_t secs) {
    // About 68 years in seconds, which still fits when the clock counts in nanoseconds.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return std::chrono::seconds(static_cast<std::int64_t>(secs > kMax ? kMax : secs));
}

}  // namespace

SettleTracker::SettleTracker(const std::vector<WatchConfig>& list) {
    for (const WatchConfig& entry : list) roots_[entry.path] = Root{clamp_debounce(entry.debounce_secs), {}};
}

bool SettleTracker::touch(const std::filesystem::path& file, Clock::time_point now) {
    Root* best = nullptr;
    size_t best_length = 0;
    for (auto& [folder, root] : roots_) {
        const size_t length = folder.native().size();
        // With roots "/in" and "/in/sub", the file "/in/sub/a.md" goes to the second, so only that
        // root's debounce applies.
        if (platform::path_contains(folder, file) && (!best || length > best_length)) {
            best = &root;
            best_length = length;
        }
    }
    if (!best) return false;
    // Overwrites an earlier time, so each change restarts the wait.
    best->pending[file] = now;
    return true;
}

std::vector<std::filesystem::path> SettleTracker::take_settled(Clock::time_point now) {
    std::vector<std::filesystem::path> settled;
    for (auto& [folder, root] : roots_) {
        const auto since_start = now.time_since_epoch();
        // At 100 s with a 2 s debounce the cutoff is 98 s: a file touched at 98 leaves, one
        // touched at 99 stays.
        const Clock::time_point cutoff = since_start >= root.debounce ? now - root.debounce : now;
        for (auto it = root.pending.begin(); it != root.pending.end();) {
            if (it->second <= cutoff) {
                settled.push_back(it->first);
                it = root.pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    return settled;
}

bool SettleTracker::empty() const {
    for (const auto& [folder, root] : roots_)
        if (!root.pending.empty()) return false;
    return true;
}

}  // namespace pelmarin
