/*
 * Trims Unicode white space from both ends of UTF-8 text without copying it. The front is decoded
 * forwards; the back is found by stepping over continuation bytes to a likely start and decoding
 * from there. Either side stops at the first character that is not white space or does not decode.
 * The result is a view into the caller's text, which must outlive it.
 */
#include "common/unicode_space.hpp"

#include <cstdint>
#include <utility>

namespace pelmarin {
namespace {

// The code point of the UTF-8 sequence starting at s[i] and its length; length 0 when invalid.
std::pair<char32_t, size_t> decode_at(std::string_view s, size_t i) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    size_t len;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    else return {0, 0};
    if (i + len > s.size()) return {0, 0};
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

// Start offset of the UTF-8 sequence that ends just before `end`, or end-1 when there is none.
size_t sequence_start_before(std::string_view s, size_t end) {
    // `end` must be at least 1. At most three steps back are needed, as a sequence has no more
    // than three continuation bytes.
    size_t i = end - 1;
    for (size_t back = 0; back < 3 && i > 0 && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80; ++back) --i;
    return i;
}

}  // namespace

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto [cp, len] = decode_at(text, begin);
        if (len == 0 || !is_unicode_white_space(cp)) break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        const size_t start = sequence_start_before(text, end);
        // Stray continuation bytes can lead back into the part already trimmed: in E3 80 80 80,
        // begin is 3 but the walk reaches 0.
        if (start < begin) break;
        auto [cp, len] = decode_at(text, start);
        // The sequence must end exactly at `end`. In "x" C2 A0 80 the no-break space ends one byte
        // early, so the stray 80 is kept.
        if (len == 0 || start + len != end || !is_unicode_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace pelmarin
