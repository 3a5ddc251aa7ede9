#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace pelmarin::platform {

// Mouse messages the icon reports, with their Windows values.
namespace tray_mouse {
constexpr unsigned kLeftDoubleClick = 0x203;
constexpr unsigned kRightButtonUp = 0x205;
}  // namespace tray_mouse

// One line of the icon's menu, in display order.
struct TrayMenuEntry {
    unsigned id = 0;  // 0 for a separator
    std::string text;
    bool checked = false;
    bool separator = false;
};

// What the host reports to the tray, on the thread that runs the message loop.
class TrayEvents {
public:
    virtual ~TrayEvents() = default;
    virtual void on_icon_message(unsigned mouse_message) = 0;
    virtual void on_command(unsigned id) = 0;
    // Explorer restarted and the notification area lost its icons.
    virtual void on_taskbar_created() = 0;
    // The system asks the program to end (the headless host's SIGTERM).
    virtual void on_terminate() = 0;
    // The window is being destroyed; the message loop ends after it.
    virtual void on_destroy() = 0;
};

// The notification-area icon with the hidden window that receives its messages; on Linux a
// headless stand-in that hands each of its actions to `note` and reads its input, one command a
// line ("dblclick", "menu", "command N", "taskbar-created"), from the FIFO named by
// PELMARIN_TRAY_CONTROL.
class TrayHost {
public:
    // Creates the window ("PelmarinTrayClass", never shown). Failures carry the call that failed.
    static Result<std::unique_ptr<TrayHost>> create(TrayEvents& events, std::function<void(std::string_view)> note);

    virtual ~TrayHost() = default;

    // Adds the icon with the tooltip and "pelmarin.ico" beside the program (none when it cannot
    // be loaded); the result of the add is ignored, as a later re-add may still succeed.
    virtual void add_icon(const std::string& tooltip, const std::filesystem::path& program_path) = 0;
    virtual void remove_icon() = 0;
    // Changes the tooltip of the icon added.
    virtual void set_tooltip(const std::string& tooltip) = 0;
    // Shows the menu at the cursor; the chosen entry arrives later as a command.
    virtual Status show_menu(const std::vector<TrayMenuEntry>& entries) = 0;
    // Asks the window to close; the loop ends once it is destroyed.
    virtual void close() = 0;
    // Runs the message loop on the calling thread until the window is destroyed.
    virtual void run_message_loop() = 0;
};

// The tooltip as the icon record holds it: UTF-16, at most its first 127 units (the record's
// 128 units keep one for the terminating NUL).
std::u16string tray_tooltip_units(std::string_view tooltip);

// Starts the program with the parameter as a process of its own, without waiting for it
// (ShellExecuteW "open").
Status shell_open_program(const std::filesystem::path& program, std::string_view parameter);

}  // namespace pelmarin::platform
