#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "config/model.hpp"

namespace pelmarin {

// Entries for folders given on the command line: every file passes, debounce 2 s, no target
// or template. The first path that is not an existing folder fails the whole list.
Result<std::vector<WatchConfig>> check_watch_roots(const std::vector<std::filesystem::path>& paths);

// The folders one watcher run watches: the given paths, else the configuration's [[watch]]
// entries in file order. Entry paths come back absolute so that everything the watcher stores
// and compares names one form of each path.
Result<std::vector<WatchConfig>> build_watch_list(const AppConfig& config,
                                                  const std::optional<std::vector<std::filesystem::path>>& paths);

// Whether the file passes the entry's extension filter: everything passes without a list;
// otherwise "." and the text after the file name's last dot must equal one listed value,
// ASCII letter case ignored.
bool passes_extension_filter(const WatchConfig& entry, const std::filesystem::path& file);

// The first entry in list order whose folder contains the file, else the first entry.
const WatchConfig& entry_for_file(const std::vector<WatchConfig>& list, const std::filesystem::path& file);

}  // namespace pelmarin
