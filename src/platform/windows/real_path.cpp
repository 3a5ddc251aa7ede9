#include "platform/real_path.hpp"

#include <windows.h>

#include <string>

#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

// GetFinalPathNameByHandleW answers in verbatim form; a drive path short enough for every Win32
// call is given back in its usual form, and a share's path as "\\server\share\...".
std::wstring without_verbatim_prefix(std::wstring path) {
    constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
    constexpr std::wstring_view kVerbatim = L"\\\\?\\";
    if (path.size() >= MAX_PATH) return path;
    if (path.starts_with(kUnc)) return L"\\\\" + path.substr(kUnc.size());
    if (path.starts_with(kVerbatim) && path.size() >= kVerbatim.size() + 2 && path[kVerbatim.size() + 1] == L':')
        return path.substr(kVerbatim.size());
    return path;
}

}  // namespace

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too; no access is asked for.
    UniqueHandle handle(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr));
    if (!handle) return ErrorChain::os(static_cast<int>(::GetLastError()));
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(handle.get(), out.data(), static_cast<DWORD>(out.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return ErrorChain::os(static_cast<int>(::GetLastError()));
        if (n < out.size()) {
            out.resize(n);
            break;
        }
        out.resize(n);  // n counts the terminating null when the buffer was too small
    }
    return std::filesystem::path(without_verbatim_prefix(std::move(out)));
}

}  // namespace pelmarin::platform
