/*
 * Lowercases UTF-8 text by Windows' invariant locale, so the result does not depend on the user's
 * language. The text goes to UTF-16, is mapped there and comes back. Each step calls its function
 * twice, first for the length and then to fill a buffer of that size; if a length call fails, the
 * text is returned unchanged.
 */
#include "platform/unicode_case.hpp"

#include <windows.h>

#include "common/unicode_text.hpp"

namespace pelmarin::platform {

std::string lowercase_text(std::string_view text) {
    // Invalid UTF-8 would be replaced by the conversion; keep such text's letters by folding ASCII only.
    if (text.empty() || !is_valid_utf8(text)) {
        // Empty text has to leave here too, since MultiByteToWideChar treats a length of 0 as an
        // error.
        std::string out(text);
        for (char& ch : out) ch = ascii_lower(ch);
        return out;
    }
    const int in_len = static_cast<int>(text.size());
    // With an explicit input length no terminator is counted, so the strings below get their exact
    // size.
    const int wide_len = MultiByteToWideChar(CP_UTF8, 0, text.data(), in_len, nullptr, 0);
    if (wide_len <= 0) return std::string(text);
    std::wstring wide(static_cast<size_t>(wide_len), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), in_len, wide.data(), wide_len);
    const int lower_len = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), wide_len, nullptr, 0,
                                        nullptr, nullptr, 0);
    if (lower_len <= 0) return std::string(text);
    std::wstring lower(static_cast<size_t>(lower_len), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), wide_len, lower.data(), lower_len, nullptr,
                  nullptr, 0);
    const int size = WideCharToMultiByte(CP_UTF8, 0, lower.data(), lower_len, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string(text);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, lower.data(), lower_len, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace pelmarin::platform
