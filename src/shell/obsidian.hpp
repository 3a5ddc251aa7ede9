#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pelmarin {

// Appends `bytes` to `out`, keeping A-Z, a-z, 0-9, '-', '.', '_' and '~' and writing every other
// byte as '%' with two upper-case hexadecimal digits.
void percent_encode(std::string_view bytes, std::string& out);

// "obsidian://open?vault={}&file={}" with both values percent-encoded.
std::string obsidian_open_uri(std::string_view vault, std::string_view file);

// Has the system's URI handler open the note `file` (folders separated by '/') of the Obsidian
// vault `vault`, without waiting for it.
Status open_in_obsidian(std::string_view vault, std::string_view file);

}  // namespace pelmarin
