/*
 * Rewrites text for the terminal one decoded character at a time. Each one is escaped, kept as its
 * original bytes, or, for an invalid byte, replaced; the decoder's length drives the walk, so it
 * moves on even through broken input.
 */
#include "common/terminal_text.hpp"

#include <fmt/format.h>

#include "common/format_chars.hpp"
#include "common/unicode_text.hpp"

namespace pelmarin {

// Leaves `out` untouched when it returns false, so the caller then writes the character itself.
bool append_char_escape(std::string& out, char32_t cp) {
    switch (cp) {
        case U'\n': out += "\\n"; return true;
        case U'\r': out += "\\r"; return true;
        case U'\t': out += "\\t"; return true;
        case U'\0': out += "\\0"; return true;
        default: break;
    }
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || is_format_char(cp)) {
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(cp));
        return true;
    }
    return false;
}

std::string terminal_text(std::string_view text, LineBreaks line_breaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const size_t length = decode_utf8_at(text, pos, cp);
        // Must come before the escape call, which would turn the line break into "\\n".
        if (cp == U'\n' && line_breaks == LineBreaks::Keep) {
            out += '\n';
        } else if (!append_char_escape(out, cp)) {
            // A byte that starts no valid sequence comes back as U+FFFD and is written as such.
            if (cp == 0xFFFD && length == 1) out += "\xEF\xBF\xBD";
            else out.append(text, pos, length);
        }
        pos += length;
    }
    return out;
}

}  // namespace pelmarin
