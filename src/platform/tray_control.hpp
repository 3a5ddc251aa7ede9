#pragma once

#include <string_view>

#include "common/result.hpp"

namespace pelmarin::platform {

// Hands one line of tray input ("dblclick", "menu", "command N", "taskbar-created") to the tray
// running for this user, as the notification area, its menu and a restarted Explorer would: on
// Windows posted to the tray's hidden window, on Linux written to the headless host's FIFO named
// by PELMARIN_TRAY_CONTROL. It returns once the input is delivered, not once it is handled.
Status send_tray_control(std::string_view line);

}  // namespace pelmarin::platform
