#pragma once

#include "tui/tui_app.hpp"
#include "tui/tui_ports.hpp"

namespace pelmarin::tui {

// Reads the service state and whether the Explorer menu is registered; the status line stays.
void refresh_service_state(TuiApp& app, TuiPorts& ports);

}  // namespace pelmarin::tui
