#pragma once

#include "tui/buffer.hpp"
#include "tui/tui_app.hpp"

namespace pelmarin::tui {

// The whole screen: title and tab bar, the content of the tab (or the job detail), and the
// status or help line. Of the state it changes only what the frame shows of the tab's table
// (table_offset, table_rows_shown).
void draw_screen(Buffer& frame, TuiApp& app);

// The prompt window of the open input mode, over whatever is drawn.
void draw_input_popup(Buffer& frame, const TuiApp& app);

// Both, as the event loop draws a frame.
void draw_frame(Buffer& frame, TuiApp& app);

}  // namespace pelmarin::tui
