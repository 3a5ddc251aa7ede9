#pragma once

#include <chrono>
#include <filesystem>

#include "common/result.hpp"
#include "config/model.hpp"
#include "db/app_context.hpp"

namespace pelmarin {

inline constexpr int kProbeAttempts = 3;
inline constexpr std::chrono::milliseconds kProbeWait{1000};

// Queues one file of a watched folder as a batch of its own ("watcher", one item) routed with
// the entry's target and template, processes the next queued item once and shows a toast about
// the file's batch. False when the file was skipped: its extension is not accepted, or its
// metadata could not be read in kProbeAttempts attempts `probe_wait` apart. Fails when routing
// or the database fails; the processing step and the toast never fail it.
Result<bool> queue_settled_file(const AppContext& ctx, const WatchConfig& entry, const std::filesystem::path& path,
                                std::chrono::milliseconds probe_wait = kProbeWait);

// The file's folder relative to the watched folder, or nothing for a file directly in it.
std::optional<std::string> import_subfolder_of(const std::filesystem::path& watched, const std::filesystem::path& file);

}  // namespace pelmarin
