#pragma once

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// The dispatch entry of the service rows: install, start, stop, uninstall, status and run.
Result<ExitCode> handle_service(CommandRun& run);

}  // namespace pelmarin::cli
