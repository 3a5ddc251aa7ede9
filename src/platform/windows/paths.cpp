#include "platform/paths.hpp"

#include <windows.h>

#include "platform/windows/long_path.hpp"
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

bool ordinary_paths_change_component(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return false;
    if (component.back() == '.' || component.back() == ' ') return true;
    // The device is named by the part before the first dot, spaces before that dot ignored.
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    std::string name;
    for (char c : base) name.push_back(upper(c));
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '1' &&
           name[3] <= '9';
}

bool usable_listed_name(const std::filesystem::path& name) {
    for (const wchar_t c : name.native()) {
        if (c < 32) return false;
        switch (c) {
            case L'\\': case L'/': case L':': case L'<': case L'>': case L'"': case L'|': case L'?': case L'*':
                return false;
            default: break;
        }
    }
    return true;
}

bool path_length_within_limit(const std::filesystem::path& path) { return path.native().size() <= 32767; }

std::filesystem::path make_absolute(const std::filesystem::path& path) {
    // Not std::filesystem::absolute: mingw-w64's turns "\\?\C:\x" into "C:\?\C:\x".
    if (is_verbatim_path(path.native())) return path;
    // A name such as "COM1.md" or "trail." found in a folder must stay the name of that file.
    const auto full = full_path_keeping_names(path.empty() ? std::wstring(L".") : path.native());
    return full ? std::filesystem::path(*full) : path;
}

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The end of the component that starts at `from` (or the text's end), then past one separator.
std::size_t past_component(const std::wstring& text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && !is_separator(text[end])) ++end;
    return end < text.size() ? end + 1 : end;
}

// How many leading characters name a root that the standard library does not parse: a verbatim
// or device prefix and the drive, volume or share after it, or a UNC share; 0 for any other path.
std::size_t unparsed_root_length(const std::wstring& text) {
    if (text.size() < 3 || !is_separator(text[0]) || !is_separator(text[1]) || is_separator(text[2])) return 0;
    std::size_t at = 2;
    if ((text[2] == L'?' || text[2] == L'.') && text.size() > 3 && is_separator(text[3])) {
        at = 4;
        const std::size_t next = past_component(text, at);
        const std::wstring_view first = std::wstring_view(text).substr(at, 3);
        const bool unc = next - at >= 3 && ::CompareStringOrdinal(first.data(), 3, L"UNC", 3, TRUE) == CSTR_EQUAL &&
                         (next - at == 3 || is_separator(text[at + 3]));
        if (!unc) return next;
        at = next;
    }
    return past_component(text, past_component(text, at));  // server and share
}

}  // namespace

PathRoot split_root(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    const std::size_t n = unparsed_root_length(text);
    if (n == 0) return {path.root_path(), path.relative_path()};
    std::size_t rest = n;
    while (rest < text.size() && is_separator(text[rest])) ++rest;
    return {std::filesystem::path(text.substr(0, n)), std::filesystem::path(text.substr(rest))};
}

bool is_absolute_path(const std::filesystem::path& path) {
    return path.is_absolute() || unparsed_root_length(path.native()) > 0;
}

}  // namespace pelmarin::platform
