#include "tray/tray_services.hpp"

#include <thread>

#include "logging/logging.hpp"
#include "platform/paths.hpp"

namespace pelmarin::tray {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::tray";

}  // namespace

void launch_settings_tui(const std::filesystem::path& console_program_path) {
    if (platform::shell_open_program(console_program_path, "tui")) {
        log_info(kLogTarget, "opened settings TUI: " + platform::path_to_text(console_program_path));
    } else {
        log_error(kLogTarget, "ShellExecuteW failed for settings TUI");
    }
}

TrayServices system_tray_services() {
    TrayServices services;
    services.autostart_enabled = []() -> Result<bool> { return ErrorChain::message("autostart is not available"); };
    services.enable_autostart = [](const std::filesystem::path&) -> Status {
        return ErrorChain::message("autostart is not available");
    };
    services.disable_autostart = []() -> Status { return ErrorChain::message("autostart is not available"); };
    services.open_settings = [](const std::filesystem::path& path) {
        // Every Settings action starts a new process from a thread of its own.
        std::thread(launch_settings_tui, path).detach();
    };
    return services;
}

void start_tray_watcher(const std::filesystem::path& app_data_dir, std::shared_ptr<std::atomic<bool>> stop_flag) {
    (void)app_data_dir;
    (void)stop_flag;
    log_error(kLogTarget, "tray watcher bootstrap failed: the directory watcher is not available in this build");
}

}  // namespace pelmarin::tray
