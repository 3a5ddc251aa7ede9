#pragma once

#include <string_view>

namespace pelmarin {

// Whether a code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// The UTF-8 text without Unicode white space at either end. Bytes that are not valid UTF-8 are
// kept as they are.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace pelmarin
