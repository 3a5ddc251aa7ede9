// Shared by both hosts: the icon record's tooltip field is the same on every platform.
#include "common/unicode_text.hpp"
#include "platform/tray_host.hpp"

namespace pelmarin::platform {

std::u16string tray_tooltip_units(std::string_view tooltip) {
    constexpr std::size_t kUnits = 127;
    std::u16string out;
    for (char32_t cp : decode_utf8_lossy(tooltip)) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        if (out.size() >= kUnits) break;
    }
    // The units are copied as they come, so a pair may be cut after its first half.
    if (out.size() > kUnits) out.resize(kUnits);
    return out;
}

}  // namespace pelmarin::platform
