#pragma once

#include <iostream>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dispatch.hpp"
#include "db/app_context.hpp"
#include "queue/repository/records.hpp"

namespace pelmarin::cli {

// The exit code of a processed import by its items: 0 when none failed, 6 when some did, 3 when
// all failed on the size limit, 1 when all failed otherwise.
ExitCode processed_import_exit_code(const BatchOutcome& outcome);

// Queues the command-line and clipboard paths, or only plans them with --dry-run; with
// --process drains the queue and reports the batch's outcome as the exit code.
Result<ExitCode> run_import(AppContext ctx, const ImportCommand& args, std::ostream& out = std::cout);

// The dispatch entry of the import row.
Result<ExitCode> handle_import(CommandRun& run);

}  // namespace pelmarin::cli
