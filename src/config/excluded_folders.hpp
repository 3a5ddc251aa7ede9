#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "config/model.hpp"

namespace pelmarin {

// The folders that no folder walk and no watcher imports from: the root of every active target
// (or each stored copy would come back as a new file, for ever) and the app-data folder (the
// configuration and its lock, the database with its log files, the logs, pid and lock files).
// A root that is not absolute is left out: nothing is ever stored under it. Callers compare on
// real locations (really_inside_any), so links cannot hide one folder inside another.
std::vector<std::filesystem::path> import_excluded_folders(const AppConfig& config);

// The first active target whose root holds `folder` (or is it), judged on real locations as the
// walks judge it; nothing when none does.
std::optional<Target> target_holding(const AppConfig& config, const std::filesystem::path& folder);

}  // namespace pelmarin
