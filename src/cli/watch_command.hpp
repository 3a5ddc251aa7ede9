#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "cli/dispatch.hpp"
#include "db/app_context.hpp"

namespace pelmarin::cli {

// Runs the directory watcher on this thread with a stop flag nobody sets: it ends only when
// the process is ended, or when it cannot start.
Result<ExitCode> run_watch(const AppContext& ctx, std::optional<std::vector<std::filesystem::path>> paths);

// The dispatch entry of the watch rows.
Result<ExitCode> handle_watch(CommandRun& run);

}  // namespace pelmarin::cli
