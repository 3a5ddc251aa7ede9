/*
 * Converts between UTF-16 and UTF-8. Both functions towards UTF-8 share one loop and differ only
 * in the callback that decides whether a lone surrogate is replaced or ends the conversion. The
 * way back splits code points above U+FFFF into surrogate pairs.
 */
#include "platform/windows/wide_text.hpp"

#include "common/unicode_text.hpp"

namespace pelmarin::platform {
namespace {

// Converts, calling on_lone for each unpaired surrogate; stops early when it returns false.
template <class OnLone>
bool convert(std::wstring_view text, std::string& out, OnLone on_lone) {
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Reached by a low surrogate without a high one before it, and by a high one at the end or
        // before any other unit. That next unit is not consumed.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (!on_lone()) return false;
            append_utf8(out, 0xFFFD);
            continue;
        }
        append_utf8(out, unit);
    }
    return true;
}

}  // namespace

std::string utf8_from_wide(std::wstring_view text) {
    std::string out;
    convert(text, out, [] { return true; });
    return out;
}

std::optional<std::string> strict_utf8_from_wide(std::wstring_view text) {
    std::string out;
    if (!convert(text, out, [] { return false; })) return std::nullopt;
    return out;
}

std::wstring wide_from_utf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // The loop only ends if decode_utf8_at returns at least 1, for invalid bytes as well.
        i += decode_utf8_at(text, i, cp);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}

}  // namespace pelmarin::platform
