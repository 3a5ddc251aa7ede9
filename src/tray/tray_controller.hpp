#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/tray_host.hpp"

namespace pelmarin::tray {

inline constexpr unsigned kMenuSettings = 1001;
inline constexpr unsigned kMenuAutostart = 1002;
inline constexpr unsigned kMenuQuit = 1003;

struct TrayState {
    std::string tooltip;
    std::filesystem::path program_path;          // written into the autostart entry
    std::filesystem::path console_program_path;  // "pelmarin" beside the program; started by Settings
    std::string language;
    bool autostart_enabled = false;  // as last read from the registry
};

// What the tray's actions reach outside the icon.
struct TrayServices {
    std::function<Result<bool>()> autostart_enabled;
    std::function<Status(const std::filesystem::path&)> enable_autostart;
    std::function<Status()> disable_autostart;
    // Starts the settings screen without waiting for it.
    std::function<void(const std::filesystem::path&)> open_settings;
};

// The tray's behaviour apart from the icon itself: the menu, its commands and the answers to
// the icon's messages. Runs on the host's message-loop thread.
class TrayController final : public platform::TrayEvents {
public:
    TrayController(TrayState state, std::shared_ptr<std::atomic<bool>> stop_flag, TrayServices services);

    // The host the icon lives in; set before the loop runs.
    void attach(platform::TrayHost& host) { host_ = &host; }

    void add_icon();
    // The tray's own watcher ended with a failure (another watcher holds the folder, the pid file
    // cannot be locked): the tooltip says so instead of naming the folders watched. Safe from any
    // thread.
    void watcher_stopped();
    void on_icon_message(unsigned mouse_message) override;
    void on_command(unsigned id) override;
    void on_taskbar_created() override;
    void on_terminate() override;
    void on_destroy() override;

    // The menu as it would be shown now.
    std::vector<platform::TrayMenuEntry> menu_entries() const;
    TrayState state() const;

private:
    void show_menu();
    void toggle_autostart();
    void quit();

    mutable std::mutex mutex_;
    // The icon is added again from the message loop while the watcher's thread may change its tooltip.
    std::mutex icon_mutex_;
    TrayState state_;
    std::shared_ptr<std::atomic<bool>> stop_flag_;
    TrayServices services_;
    platform::TrayHost* host_ = nullptr;
};

// The tooltip for the number of [[watch]] entries, in the language.
std::string tray_tooltip(std::size_t watch_count, std::string_view language);

}  // namespace pelmarin::tray
