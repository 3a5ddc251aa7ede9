#pragma once

#include <string>
#include <string_view>

namespace pelmarin {

enum class LineBreaks { Escape, Keep };

// The text made safe to print on a terminal: every control character (C0, DEL and the C1
// range U+0080..U+009F, which some terminals obey like ESC sequences) is written as an escape,
// "\n", "\r", "\t", "\0" or "\u{1b}" as log lines write them, so that a file name cannot move the
// cursor, recolour the screen or fake a line of output; so is every Unicode format character
// ("\u{202e}"), so that no name shows reversed or with hidden parts. Bytes that are not UTF-8
// become U+FFFD.
// Backslashes stay as they are (Windows paths are full of them). Line breaks may be kept for
// texts that are several lines by design.
std::string terminal_text(std::string_view text, LineBreaks line_breaks = LineBreaks::Escape);

// Appends one code point's escape when it is a control or format character; false for any other.
bool append_char_escape(std::string& out, char32_t cp);

}  // namespace pelmarin
