#pragma once

#include "tui/buffer.hpp"
#include "tui/tui_app.hpp"

namespace pelmarin::tui {

// The whole screen: title and tab bar, the content of the tab (or the job detail), and the
// status or help line. Reads the state, changes nothing.
void draw_screen(Buffer& frame, const TuiApp& app);

// The prompt window of the open input mode, over whatever is drawn.
void draw_input_popup(Buffer& frame, const TuiApp& app);

// Both, as the event loop draws a frame.
void draw_frame(Buffer& frame, const TuiApp& app);

}  // namespace pelmarin::tui
