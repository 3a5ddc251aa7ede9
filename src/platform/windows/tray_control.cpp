/*
 * Turns one line of text into the window message that the tray icon or the taskbar would cause,
 * and posts it to the tray host's window, found by its class name. Parsing comes first, so an
 * unknown line fails before a window is looked for. The message is only posted: success means that
 * it was queued, not that the host has acted on it.
 */
#include "platform/tray_control.hpp"

#include <windows.h>

#include <charconv>
#include <string>

#include "platform/win32_error.hpp"

namespace pelmarin::platform {
namespace {

// The window's class, the icon's callback message and the mouse messages of the tray host.
constexpr const wchar_t* kClassName = L"PelmarinTrayClass";
// Has to equal the callback number that tray_host.cpp registers with its icon, or the window
// procedure would not recognise the message.
constexpr UINT kCallbackMessage = WM_USER + 1;
constexpr LPARAM kLeftDoubleClick = 0x203;
constexpr LPARAM kRightButtonUp = 0x205;

}  // namespace

Status send_tray_control(std::string_view line) {
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    if (line == "dblclick") {
        message = kCallbackMessage;
        lparam = kLeftDoubleClick;
    } else if (line == "menu") {
        message = kCallbackMessage;
        lparam = kRightButtonUp;
    } else if (line == "taskbar-created") {
        message = ::RegisterWindowMessageW(L"TaskbarCreated");
        if (message == 0) return platform::win32_error(::GetLastError()).context("RegisterWindowMessageW failed");
    } else if (line.starts_with("command ")) {
        const std::string_view number = line.substr(8);
        unsigned id = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
        // The whole rest must be a number: "12x" stops at the x, while an empty rest, "-1" or a
        // value too large for unsigned gives an error code.
        if (error != std::errc() || end != number.data() + number.size())
            return ErrorChain::message("unknown tray control line: " + std::string(line));
        message = WM_COMMAND;
        wparam = id;
    } else {
        return ErrorChain::message("unknown tray control line: " + std::string(line));
    }
    HWND window = ::FindWindowW(kClassName, nullptr);
    if (window == nullptr) return platform::win32_error(::GetLastError()).context("no tray window found");
    if (!::PostMessageW(window, message, wparam, lparam))
        return platform::win32_error(::GetLastError()).context("PostMessageW failed");
    return {};
}

}  // namespace pelmarin::platform
