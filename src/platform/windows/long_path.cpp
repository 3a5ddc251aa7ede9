#include "platform/windows/long_path.hpp"

#include <windows.h>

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

std::wstring win32_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.empty() || is_verbatim_path(text)) return text;
    const auto full = full_path_name(text);
    if (!full || full->size() < kLongPathLength) return text;
    const std::wstring& f = *full;
    if (f.size() >= 3 && f[1] == L':' && is_separator(f[2])) return LR"(\\?\)" + f;
    if (f.size() >= 3 && is_separator(f[0]) && is_separator(f[1]) && !is_device_path(f))
        return LR"(\\?\UNC\)" + f.substr(2);
    return text;
}

}  // namespace pelmarin::platform
