/*
 * Walks, checks, trims and encodes UTF-8, and compares text without regard to ASCII case. The
 * decoder is the base of the validity check, the trimming and the lossy conversion: it consumes at
 * least one byte per call, so their loops end on any input. An invalid byte shows as U+FFFD with
 * length 1, which keeps it apart from a real U+FFFD of three bytes.
 */
#include "common/unicode_text.hpp"

#include <cstdint>

namespace pelmarin {

// U+200B and U+FEFF are invisible but lack the White_Space property, so trimming keeps them.
bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// `pos` must be less than text.size(), as the first byte is read unchecked.
size_t decode_utf8_at(std::string_view text, size_t pos, char32_t& cp) {
    const auto b0 = static_cast<uint8_t>(text[pos]);
    // Set first, so that each early `return 1` below already reports an invalid byte.
    cp = 0xFFFD;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t v;
    if ((b0 & 0xE0) == 0xC0) { len = 2; v = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; v = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; v = b0 & 0x07; }
    else return 1;
    // A sequence cut off by the end of the text counts as invalid.
    if (pos + len > text.size()) return 1;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(text[pos + k]);
        if ((b & 0xC0) != 0x80) return 1;
        v = (v << 6) | (b & 0x3F);
    }
    // Rejects forms longer than needed: C0 80 would otherwise decode to U+0000, giving one
    // character two spellings.
    if ((len == 2 && v < 0x80) || (len == 3 && v < 0x800) || (len == 4 && v < 0x10000)) return 1;
    // Surrogates and values above U+10FFFF are not characters in UTF-8.
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 1;
    cp = v;
    return len;
}

// The lead byte carries the top bits and each further byte six more: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp;
        const size_t n = decode_utf8_at(text, pos, cp);
        // A genuine U+FFFD is three bytes long; a lone 1-byte U+FFFD marks an invalid byte.
        if (cp == 0xFFFD && n == 1) return false;
        pos += n;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        const size_t n = decode_utf8_at(text, begin, cp);
        if (!is_unicode_white_space(cp)) break;
        begin += n;
    }
    // Walk forward remembering where the last non-space character ends: UTF-8 cannot be
    // decoded backwards reliably when it may be invalid.
    size_t end = begin;
    // For " a b " begin is 1 and end stops at 4, after the "b"; the inner space is passed over but
    // kept. Text of nothing but white space leaves begin at its size, so the view is empty.
    for (size_t pos = begin; pos < text.size();) {
        char32_t cp;
        const size_t n = decode_utf8_at(text, pos, cp);
        pos += n;
        if (!is_unicode_white_space(cp)) end = pos;
    }
    return text.substr(begin, end - begin);
}


std::u32string decode_utf8_lossy(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so this capacity is enough.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        i += decode_utf8_at(text, i, cp);
        out += cp;
    }
    return out;
}

// Bytes above 0x7F pass unchanged, so multi-byte characters stay intact.
char ascii_lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = ascii_lower(ch);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Folding never changes the length, so different sizes cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace pelmarin
