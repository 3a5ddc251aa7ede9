#include "platform/paths.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {

std::string path_to_text(const std::filesystem::path& path) { return utf8_from_wide(path.native()); }

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
    return strict_utf8_from_wide(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(wide_from_utf8(text)); }

char native_separator() { return '\\'; }

bool same_path_component(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Both separators name the root folder.
    if (a == b) return true;
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.native().size()), b.c_str(),
                                  static_cast<int>(b.native().size()), TRUE) == CSTR_EQUAL;
}

bool has_root_or_drive(std::string_view text) {
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return true;
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

}  // namespace pelmarin::platform
