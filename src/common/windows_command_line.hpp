#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmarin {

// One argument as a Windows program's start-up code reads it back: unchanged when it is not
// empty and holds no blank, tab, newline or double quote; otherwise inside double quotes, with
// every quote escaped by a backslash and the backslashes before a quote (or before the closing
// quote) doubled.
std::string quote_windows_argument(std::string_view argument);

// The arguments joined by blanks, each quoted as above.
std::string join_windows_command_line(const std::vector<std::string>& arguments);

// Splits a command line as CommandLineToArgvW does: the program name runs to the first blank
// or tab, or, when it starts with a quote, to the next quote, with backslashes taken literally;
// in the arguments after it, 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted part, 2n+1 give n backslashes and a literal quote, backslashes
// elsewhere are literal, and "" inside a quoted part gives one literal quote.
std::vector<std::string> split_windows_command_line(std::string_view line);

}  // namespace pelmarin
