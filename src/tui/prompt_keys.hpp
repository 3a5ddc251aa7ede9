#pragma once

#include <optional>
#include <string>

#include "platform/terminal_event.hpp"
#include "tui/handle_key.hpp"
#include "tui/tui_app.hpp"
#include "tui/tui_ports.hpp"

namespace pelmarin::tui {

// Whether the prompt takes this key (Backspace, Enter, Tab, Esc and characters); the screen
// handles every other key even while a prompt is open.
bool is_prompt_key(const platform::KeyEvent& key);

// One key of an open prompt: typing, Backspace, Esc, Tab completion, Enter, and 'o' opening
// the folder picker in a path prompt when there is one.
KeyOutcome handle_prompt_key(TuiApp& app, const platform::KeyEvent& key, TuiPorts& ports);

// Whether the prompt edits a folder path (completes with Tab, browses with 'o').
bool is_path_prompt(InputMode mode);

// Leaves the screen, shows the folder picker and comes back: the chosen folder, or nothing
// after a cancel, a failure, or when no picker exists here.
std::optional<std::string> run_folder_picker(TuiPorts& ports);

}  // namespace pelmarin::tui
