#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "config/model.hpp"
#include "db/app_context.hpp"
#include "db/sqlite.hpp"

namespace pelmarin {

// Walks the entry's folder (links not followed, unreadable entries passed over) and calls
// `found` for each regular file that passes the entry's extension filter, lies in no folder of
// `skip` (judged on real locations; such folders are not entered), and whose content its
// target's manifest lacks or whose stored copy is gone. A file or folder whose path is not valid
// text is passed over with a WARN line. Files that cannot be examined or routed are passed
// over; only a failed manifest look-up ends the walk, with that failure. `skipped` counts the
// files the manifest already holds. `found` is given the file's SHA-256 as it was read. A set
// `stop` ends the walk before the next entry, with success: what it did not reach is found by
// the next scan.
Status scan_for_new_files(
    const AppContext& ctx, SqliteConnection& conn, const WatchConfig& entry,
    const std::vector<std::filesystem::path>& skip, const std::atomic<bool>& stop,
    const std::function<void(const std::filesystem::path&, const std::string& sha256)>& found, int& skipped);

// The files a scan queued, each with the SHA-256 of the content it saw.
using ScannedFiles = std::map<std::filesystem::path, std::string>;

// The scan before the watcher waits for changes: every file found is queued at once. A set
// `stop` ends it between two files, without its summary line.
Result<ScannedFiles> run_startup_scan(const AppContext& ctx, SqliteConnection& conn,
                                      const std::vector<WatchConfig>& list,
                                      const std::vector<std::filesystem::path>& skip, const std::atomic<bool>& stop);

}  // namespace pelmarin
