#pragma once

#include <functional>
#include <string>

#include "common/result.hpp"

namespace pelmarin::tui {

// What the screen asks of the rest of the system, as replaceable functions so that tests run
// the screen without a service manager, a registry or a terminal.
struct TuiPorts {
    // The service state text ("running", "stopped", "not installed", ...).
    std::function<Result<std::string>()> query_service_status;
    // Whether the Explorer menu is registered; never fails.
    std::function<bool()> explorer_menu_installed;
    // Leave the full screen for a program of its own (the folder picker) and come back; each
    // ignores its failures. Empty in tests.
    std::function<void()> leave_screen;
    std::function<void()> enter_screen;
};

}  // namespace pelmarin::tui
