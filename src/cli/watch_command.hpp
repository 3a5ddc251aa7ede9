#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "cli/dispatch.hpp"
#include "db/app_context.hpp"

namespace pelmarin::cli {

// Runs the directory watcher on this thread until the process is asked to end (SIGTERM or
// SIGINT; on Windows Ctrl+C or Ctrl+Break), or until it cannot start. Asked to end, it ends as
// after any stop: its database connections are closed, so SQLite folds the log into the
// database and removes it.
Result<ExitCode> run_watch(const AppContext& ctx, std::optional<std::vector<std::filesystem::path>> paths);

// The dispatch entry of the watch rows.
Result<ExitCode> handle_watch(CommandRun& run);

}  // namespace pelmarin::cli
