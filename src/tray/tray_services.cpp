/*
 * Connects the tray to the autostart functions, the settings program and the folder watcher.
 * Settings launches and the watcher run on detached threads, so neither blocks the message loop
 * and their failures are logged here. The watcher's failures also go through WatcherEndNotice,
 * whose mutex settles the race between a failing watcher and a closing tray.
 */
#include "tray/tray_services.hpp"

#include <thread>

#include "agent/watcher/watcher.hpp"
#include "db/app_context.hpp"
#include "logging/logging.hpp"
#include "platform/paths.hpp"
#include "shell/autostart.hpp"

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
    services.autostart_enabled = [] { return pelmarin::autostart_enabled(); };
    services.enable_autostart = [](const std::filesystem::path& program) { return pelmarin::enable_autostart(program); };
    services.disable_autostart = [] { return pelmarin::disable_autostart(); };
    services.open_settings = [](const std::filesystem::path& path) {
        // Every Settings action starts a new process from a thread of its own.
        std::thread(launch_settings_tui, path).detach();
    };
    return services;
}

void WatcherEndNotice::send() {
    // Held during the callback, which makes withdraw wait for it to finish. The callback must not
    // call send or withdraw on this notice, as the mutex is not recursive.
    std::lock_guard guard(mutex_);
    if (notify_) notify_();
}

void WatcherEndNotice::withdraw() {
    std::lock_guard guard(mutex_);
    notify_ = nullptr;
}

void start_tray_watcher(const std::filesystem::path& app_data_dir, std::shared_ptr<std::atomic<bool>> stop_flag,
                        std::shared_ptr<WatcherEndNotice> ended) {
    // Never joined: Quit sets the flag and the process ends with or without it.
    std::thread([app_data_dir, stop_flag, ended] {
        auto ctx = load_app_context_in(app_data_dir);
        if (!ctx) {
            log_error(kLogTarget, "tray watcher bootstrap failed: " + ctx.error().full_message());
            ended->send();
            return;
        }
        // A successful return, such as after the stop flag is set, sends no notice and leaves the
        // tooltip alone.
        if (Status watched = run_watcher(*ctx, std::nullopt, stop_flag); !watched) {
            log_error(kLogTarget, "tray watcher exited with error: " + watched.error().full_message());
            ended->send();
        }
    }).detach();
}

}  // namespace pelmarin::tray
