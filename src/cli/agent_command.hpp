#pragma once

#include "cli/dispatch.hpp"
#include "db/app_context.hpp"

namespace pelmarin::cli {

// Processes everything queued, of any batch, and stops.
Result<ExitCode> run_agent_drain(AppContext ctx);

// The dispatch entry of the agent row.
Result<ExitCode> handle_agent(CommandRun& run);

}  // namespace pelmarin::cli
