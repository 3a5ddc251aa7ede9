#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "tray/tray_controller.hpp"

namespace pelmarin::tray {

// The registry's autostart entry and the settings launcher.
TrayServices system_tray_services();

// Body of one short-lived settings thread: starts the console program with "tui".
void launch_settings_tui(const std::filesystem::path& console_program_path);

// Passes on that the tray's watcher ended with a failure, for as long as the tray is there to
// be told: the watcher's thread is never joined and may fail while the tray is going away.
class WatcherEndNotice {
public:
    explicit WatcherEndNotice(std::function<void()> notify) : notify_(std::move(notify)) {}
    // Calls the notify function unless withdrawn.
    void send();
    // Once this returns, the notify function is never called again.
    void withdraw();

private:
    std::mutex mutex_;
    std::function<void()> notify_;
};

// Starts the detached watcher thread, which loads its own context and watches the configured
// folders until the flag is set; failures go to the log and to `ended`.
void start_tray_watcher(const std::filesystem::path& app_data_dir, std::shared_ptr<std::atomic<bool>> stop_flag,
                        std::shared_ptr<WatcherEndNotice> ended);

}  // namespace pelmarin::tray
