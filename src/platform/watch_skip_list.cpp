/*
 * Folders are made absolute as text when added; links are resolved only when a path is tested.
 */
#include "platform/watch_skip_list.hpp"

#include <algorithm>

#include "platform/path_contains.hpp"

namespace pelmarin::platform {

void WatchSkipList::add(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        auto absolute = absolute_lexical(folder);
        // A folder given again by a later call is dropped here.
        if (std::find(folders_.begin(), folders_.end(), absolute) == folders_.end())
            folders_.push_back(std::move(absolute));
    }
}

bool WatchSkipList::covers(const std::filesystem::path& path) const { return really_inside_any(folders_, path); }

}  // namespace pelmarin::platform
