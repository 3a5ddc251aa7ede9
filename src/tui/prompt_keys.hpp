#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Text pasted into the terminal: with a prompt open it goes in at the end of the typed text in
// one step, each character as text whatever key it would be when typed ('o' in a path prompt
// too), line breaks, tabs and other control characters left out, since a prompt holds one line.
// With no prompt open nothing changes.
void paste_into_prompt(TuiApp& app, std::string_view text);

// Whether the prompt edits a folder path (completes with Tab, browses with 'o').
bool is_path_prompt(InputMode mode);

// Leaves the screen, shows the folder picker and comes back: the chosen folder, or nothing
// after a cancel, a failure, or when no picker exists here.
std::optional<std::string> run_folder_picker(TuiPorts& ports);

}  // namespace pelmarin::tui
