#pragma once

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// Prints "pelmarin <version>"; reads no file.
Result<ExitCode> run_version(CommandRun& run);

}  // namespace pelmarin::cli
