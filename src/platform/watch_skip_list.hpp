#pragma once

#include <filesystem>
#include <vector>

namespace pelmarin::platform {

// The folders a change notifier leaves unwatched: every folder given to any watch_tree call,
// each kept once in its absolute, lexically normal form. It does no locking of its own; each
// notifier guards it with its own lock.
class WatchSkipList {
public:
    // Adds the folders not held yet.
    void add(const std::vector<std::filesystem::path>& folders);

    // Whether the path lies in one of the folders (or is one), judged on real locations: a link
    // to the watched folder or out of it must not hide that a skipped folder lies inside.
    bool covers(const std::filesystem::path& path) const;

private:
    std::vector<std::filesystem::path> folders_;
};

}  // namespace pelmarin::platform
