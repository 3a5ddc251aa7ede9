#pragma once

#include <string>
#include <string_view>

namespace pelmarin {

// The code points of UTF-8 text; a byte that starts no valid sequence becomes U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// Only A-Z are folded: user-visible names and extensions must compare the same on every
// platform and in every locale.
char ascii_lower(char ch);
std::string ascii_lowercase(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace pelmarin
