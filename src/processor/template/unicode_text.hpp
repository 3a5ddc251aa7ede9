#pragma once

#include <cstddef>
#include <string_view>

namespace pelmarin {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// Decodes the UTF-8 character at text[pos] into cp and returns its length in bytes. A byte
// that does not begin a valid sequence is returned alone as a length of 1 and cp = U+FFFD,
// so any byte string can be walked.
size_t decode_utf8_at(std::string_view text, size_t pos, char32_t& cp);

// Whether the bytes are valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace pelmarin
