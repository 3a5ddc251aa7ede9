#pragma once

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// Only the Explorer menu's windowless launcher imports through "explorer run-import"; the
// console program refuses it with a failure in the configured language.
Result<ExitCode> refuse_explorer_run_import(CommandRun& run);

}  // namespace pelmarin::cli
