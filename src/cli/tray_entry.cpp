/*
 * Holds one runner pointer for the whole process: set_tray_runner stores it, and handle_tray calls
 * it or returns an error while none has been set.
 */
#include "cli/tray_entry.hpp"

#include "config/app_data_dir.hpp"

namespace pelmarin::cli {
namespace {

TrayRunner tray_runner = nullptr;

}  // namespace

void set_tray_runner(TrayRunner runner) { tray_runner = runner; }

Result<ExitCode> handle_tray(CommandRun& run) {
    if (tray_runner == nullptr) return ErrorChain::message("the tray is not part of this program");
    PEL_TRY_STATUS(tray_runner(run.app_data_dir ? *run.app_data_dir : default_app_data_dir()));
    return ExitCode{0};
}

}  // namespace pelmarin::cli
