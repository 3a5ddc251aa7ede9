/*
 * Drains the queue and reports exit code 0; a drain error is returned instead.
 */
#include "cli/agent_command.hpp"

#include "agent/scheduler/drain.hpp"

namespace pelmarin::cli {

Result<ExitCode> run_agent_drain(AppContext ctx) {
    PEL_TRY_STATUS(drain_queue(ctx));
    return ExitCode{0};
}

// Moves the context out, so it must be set and is spent afterwards.
Result<ExitCode> handle_agent(CommandRun& run) { return run_agent_drain(std::move(*run.context)); }

}  // namespace pelmarin::cli
