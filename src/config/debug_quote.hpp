#pragma once

#include <string>
#include <string_view>

namespace pelmarin {

// The text between double quotes with the escapes of a diagnostic form: quote, backslash,
// \n, \r, \t, \0, and other control characters as \u{hex}.
std::string debug_quoted(std::string_view text);

}  // namespace pelmarin
