#include "platform/real_path.hpp"

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

// GetFinalPathNameByHandleW answers in the verbatim form; the same place is compared with paths
// written the ordinary way, so the prefix goes: \\?\C:\x is C:\x, \\?\UNC\server\share is
// \\server\share.
std::wstring without_verbatim_prefix(std::wstring path) {
    constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
    constexpr std::wstring_view kVerbatim = L"\\\\?\\";
    if (std::wstring_view(path).substr(0, kUnc.size()) == kUnc) return L"\\\\" + path.substr(kUnc.size());
    if (std::wstring_view(path).substr(0, kVerbatim.size()) == kVerbatim && path.size() >= kVerbatim.size() + 2 &&
        path[kVerbatim.size() + 1] == L':')
        return path.substr(kVerbatim.size());
    return path;
}

}  // namespace

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    // No access is asked for: the handle only names the file, so one that another program holds
    // open without sharing still answers. Backup semantics let a folder be opened too.
    UniqueHandle handle(::CreateFileW(win32_path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return platform::os_error(static_cast<int>(::GetLastError()));
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return platform::os_error(static_cast<int>(::GetLastError()));
        // Too small a buffer gives the size needed, terminator included; a fitting one the length without.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(without_verbatim_prefix(std::move(buffer)));
        }
        buffer.resize(length);
    }
}

}  // namespace pelmarin::platform
