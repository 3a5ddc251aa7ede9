#pragma once

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// The windowless program's `explorer run-import`: the launcher's exit code, no error line.
Result<ExitCode> handle_explorer_run_import(CommandRun& run);

// Before the error line of a failed launch (also when the context did not load): the failure
// toast.
void show_explorer_import_failure(CommandRun& run, const ErrorChain& error);

}  // namespace pelmarin::cli
