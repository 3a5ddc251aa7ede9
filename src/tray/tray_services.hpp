#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "tray/tray_controller.hpp"

namespace pelmarin::tray {

// The registry's autostart entry and the settings launcher.
TrayServices system_tray_services();

// Body of one short-lived settings thread: starts the console program with "tui".
void launch_settings_tui(const std::filesystem::path& console_program_path);

// Starts the detached watcher thread, which loads its own context and watches the configured
// folders until the flag is set; failures go to the log.
void start_tray_watcher(const std::filesystem::path& app_data_dir, std::shared_ptr<std::atomic<bool>> stop_flag);

}  // namespace pelmarin::tray
