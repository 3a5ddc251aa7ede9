#include "platform/windows/long_path.hpp"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/paths.hpp"
#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {
namespace {

// The tightest limit of the file calls: CreateDirectoryW keeps 12 characters for a short name.
constexpr std::size_t kLongPathLength = MAX_PATH - 12;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "\\.\" or "\\?\" (either separator): a device or verbatim path, which has no verbatim form of its own.
bool is_device_path(std::wstring_view f) {
    return f.size() >= 4 && is_separator(f[0]) && is_separator(f[1]) && (f[2] == L'.' || f[2] == L'?') &&
           is_separator(f[3]);
}

// How many leading characters of a path that is neither verbatim nor a device path name its
// root: "C:\", "C:", "\", or "\\server\share\"; 0 for a relative path.
std::size_t root_length(std::wstring_view f) {
    if (f.size() >= 2 && is_separator(f[0]) && is_separator(f[1])) {
        std::size_t at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < f.size() && !is_separator(f[at])) ++at;
            if (at < f.size()) ++at;
        }
        return at;
    }
    if (f.size() >= 2 && f[1] == L':') return f.size() >= 3 && is_separator(f[2]) ? 3 : 2;
    return !f.empty() && is_separator(f[0]) ? 1 : 0;
}

// The components of the text from `from` on, each with where it starts.
std::vector<std::pair<std::size_t, std::wstring_view>> components(std::wstring_view text, std::size_t from) {
    std::vector<std::pair<std::size_t, std::wstring_view>> parts;
    while (from < text.size()) {
        std::size_t end = from;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (end > from) parts.emplace_back(from, text.substr(from, end - from));
        from = end + 1;
    }
    return parts;
}

// Where the first component that ordinary paths would change starts, if one does.
std::optional<std::size_t> first_changed_component(std::wstring_view text) {
    if (is_device_path(text)) return std::nullopt;
    for (const auto& [at, part] : components(text, root_length(text)))
        if (ordinary_paths_change_component(utf8_from_wide(part))) return at;
    return std::nullopt;
}

}  // namespace

bool is_verbatim_path(std::wstring_view text) { return text.starts_with(LR"(\\?\)"); }

std::optional<std::wstring> full_path_name(const std::wstring& text) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return std::nullopt;
        // Too small a buffer: n is the size needed, its terminator included.
        if (n >= full.size()) {
            full.resize(n);
            continue;
        }
        full.resize(n);
        return full;
    }
}

std::optional<std::wstring> full_path_keeping_names(const std::wstring& text) {
    const auto changed = first_changed_component(text);
    if (!changed) return full_path_name(text);
    // GetFullPathNameW takes the part before that component; the rest is folded here as it
    // would fold it, but for the names it would change.
    const std::wstring before = text.substr(0, *changed);
    auto full = full_path_name(before.empty() ? std::wstring(L".") : before);
    if (!full) return std::nullopt;
    std::wstring out = std::move(*full);
    const std::size_t root = root_length(out);
    std::size_t kept = components(out, root).size();
    for (const auto& component : components(text, *changed)) {
        const std::wstring_view part = component.second;
        if (part == L".") continue;
        if (part == L"..") {
            if (kept == 0) continue;
            while (out.size() > root && is_separator(out.back())) out.pop_back();
            while (out.size() > root && !is_separator(out.back())) out.pop_back();
            --kept;
            continue;
        }
        if (!out.empty() && !is_separator(out.back())) out += L'\\';
        out += part;
        ++kept;
    }
    // A trailing separator stays as typed, as GetFullPathNameW keeps it.
    if (is_separator(text.back())) {
        if (!is_separator(out.back())) out += L'\\';
    } else {
        while (out.size() > root && is_separator(out.back())) out.pop_back();
    }
    return out;
}

std::wstring win32_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.empty() || is_verbatim_path(text)) return text;
    // A component that ordinary paths would change is reached only through the verbatim form.
    const bool spelled = first_changed_component(text).has_value();
    const auto full = spelled ? full_path_keeping_names(text) : full_path_name(text);
    if (!full || (!spelled && full->size() < kLongPathLength)) return text;
    const std::wstring& f = *full;
    if (f.size() >= 3 && f[1] == L':' && is_separator(f[2])) return LR"(\\?\)" + f;
    if (f.size() >= 3 && is_separator(f[0]) && is_separator(f[1]) && !is_device_path(f))
        return LR"(\\?\UNC\)" + f.substr(2);
    return text;
}

}  // namespace pelmarin::platform
