#pragma once

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// The console program has no tray: prints the hint to use the windowless program on standard
// error and ends with 1, without an error line.
Result<ExitCode> run_tray_hint(CommandRun& run);

}  // namespace pelmarin::cli
