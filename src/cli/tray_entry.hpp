#pragma once

#include <filesystem>

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// The tray lives only in the windowless program, which hands its runner over before it
// dispatches; the shared command code never links it.
using TrayRunner = Status (*)(const std::filesystem::path& app_data_dir);
void set_tray_runner(TrayRunner runner);

// The dispatch entry of the windowless tray row: the runner on the app-data directory
// (option, else default).
Result<ExitCode> handle_tray(CommandRun& run);

}  // namespace pelmarin::cli
