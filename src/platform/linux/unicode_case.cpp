#include "platform/unicode_case.hpp"

#include <locale.h>
#include <wctype.h>

#include "common/unicode_text.hpp"

namespace pelmarin::platform {
namespace {

// The C.UTF-8 locale carries the Unicode case tables whatever locale the user chose; without
// it only ASCII letters can be folded.
locale_t unicode_locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

std::string lowercase_text(std::string_view text) {
    const locale_t loc = unicode_locale();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = decode_utf8_at(text, i, cp);
        if (cp < 0x80) {
            out += ascii_lower(static_cast<char>(cp));
        } else if ((cp == 0xFFFD && n == 1) || loc == static_cast<locale_t>(nullptr)) {
            out.append(text, i, n);
        } else {
            append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)));
        }
        i += n;
    }
    return out;
}

}  // namespace pelmarin::platform
