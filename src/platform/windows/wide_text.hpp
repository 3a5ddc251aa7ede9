#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmarin::platform {

// UTF-16 as Windows hands it out to UTF-8; a lone surrogate (which Windows file names may hold)
// becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

// The same, or nothing when the text holds a lone surrogate.
std::optional<std::string> strict_utf8_from_wide(std::wstring_view text);

// UTF-8 to UTF-16; bytes that are not valid UTF-8 become U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

}  // namespace pelmarin::platform
