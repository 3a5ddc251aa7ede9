#pragma once

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// The `tui` command: the settings screen over the loaded configuration.
Result<ExitCode> handle_tui(CommandRun& run);

}  // namespace pelmarin::cli
