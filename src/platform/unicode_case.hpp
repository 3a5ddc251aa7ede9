#pragma once

#include <string>
#include <string_view>

namespace pelmarin::platform {

// The UTF-8 text lower-cased by the Unicode case mappings of the system's text library, one
// character at a time; bytes that are not valid UTF-8 stay as they are.
std::string lowercase_text(std::string_view text);

}  // namespace pelmarin::platform
