#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmarin {

// Decodes the UTF-8 character at text[pos] into cp and returns its length in bytes. A byte
// that does not begin a valid sequence is returned alone as a length of 1 and cp = U+FFFD,
// so any byte string can be walked.
size_t decode_utf8_at(std::string_view text, size_t pos, char32_t& cp);

// Appends the code point's UTF-8 bytes.
void append_utf8(std::string& out, char32_t cp);

// Whether the bytes are valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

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
