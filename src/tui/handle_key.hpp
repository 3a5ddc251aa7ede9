#pragma once

#include "platform/terminal_event.hpp"
#include "tui/tui_app.hpp"
#include "tui/tui_ports.hpp"

namespace pelmarin::tui {

struct KeyOutcome {
    bool quit = false;          // end the screen with success
    bool full_repaint = false;  // something wrote over the screen: repaint every cell next
};

// Applies one key press to the state. Called by the event loop for presses only.
KeyOutcome handle_key(TuiApp& app, const platform::KeyEvent& key, TuiPorts& ports);

}  // namespace pelmarin::tui
