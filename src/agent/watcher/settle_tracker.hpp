#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "config/model.hpp"

namespace pelmarin {

// Which changed files have been quiet long enough to be queued. Each watched folder is a root
// with its own debounce; a file belongs to the longest root that contains it.
class SettleTracker {
public:
    using Clock = std::chrono::steady_clock;

    // One root per distinct folder of the list; a later entry with the same folder replaces
    // the earlier one's debounce.
    explicit SettleTracker(const std::vector<WatchConfig>& list);

    // Records a change of the file now; false when no root contains it.
    bool touch(const std::filesystem::path& file, Clock::time_point now);

    // Removes and returns every file whose last change is at least its root's debounce old.
    std::vector<std::filesystem::path> take_settled(Clock::time_point now);

    bool empty() const;

private:
    struct Root {
        std::chrono::seconds debounce{0};
        std::map<std::filesystem::path, Clock::time_point> pending;
    };
    std::map<std::filesystem::path, Root> roots_;
};

}  // namespace pelmarin
