#pragma once

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// Dispatch-table entries of the undo, targets, config and vault commands. Each takes the
// context loaded for its row and reads its own subcommand from the parsed command line.
Result<ExitCode> handle_jobs_undo(CommandRun& run);
Result<ExitCode> handle_targets(CommandRun& run);
Result<ExitCode> handle_config(CommandRun& run);
Result<ExitCode> handle_config_show(CommandRun& run);
Result<ExitCode> handle_vault(CommandRun& run);

}  // namespace pelmarin::cli
