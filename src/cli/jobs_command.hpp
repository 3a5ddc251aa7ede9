#pragma once

#include <iostream>

#include "cli/commands.hpp"
#include "cli/dispatch.hpp"
#include "db/app_context.hpp"

namespace pelmarin::cli {

// jobs list, show and retry on one connection to the queue database, opened before anything
// else. Prints to `out`; returns 0 or the failure.
Result<ExitCode> run_jobs(AppContext ctx, const JobsCommand& command, std::ostream& out = std::cout);

// The dispatch entry of the jobs rows.
Result<ExitCode> handle_jobs(CommandRun& run);

}  // namespace pelmarin::cli
