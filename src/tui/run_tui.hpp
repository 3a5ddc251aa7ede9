#pragma once

#include <functional>
#include <memory>

#include "common/result.hpp"
#include "config/model.hpp"
#include "platform/terminal.hpp"
#include "tui/screen.hpp"
#include "tui/tui_app.hpp"
#include "tui/tui_ports.hpp"

namespace pelmarin::tui {

// Draws a frame, waits for the next console event and hands key presses to handle_key, until
// a key quits (success) or drawing or reading the console fails (that error). A continue after
// a stop repaints the whole screen; a resize or any other event only redraws.
Status run_event_loop(Screen& screen, platform::Terminal& terminal, TuiApp& app, TuiPorts& ports);

using TerminalOpener = std::function<Result<std::unique_ptr<platform::Terminal>>()>;

// The body of the `tui` command: takes over the console, builds the state over the loaded
// configuration, runs the loop, gives the console back and prints the exit line in the working
// copy's language (on standard error when the loop failed). A failure to take over or give
// back the console is returned without an exit line.
Status run_tui(AppConfig config, TuiPorts ports, const TerminalOpener& open = platform::open_terminal);

}  // namespace pelmarin::tui
