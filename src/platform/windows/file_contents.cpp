/*
 * Reads a whole file into a string as raw bytes, with no text conversion, or returns the error of
 * the step that failed.
 */
#include "platform/file_contents.hpp"

#include <windows.h>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {

Result<std::string> read_file_contents(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    UniqueHandle handle(::CreateFileW(win32_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return platform::os_error(static_cast<int>(::GetLastError()));
    std::string out;
    char buf[65536];
    // The size is not asked for in advance: a disk file of 70000 bytes typically takes reads of
    // 65536, 4464 and 0 bytes, and the successful read of 0 marks the end.
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(handle.get(), buf, sizeof buf, &n, nullptr)) return platform::os_error(static_cast<int>(::GetLastError()));
        if (n == 0) break;
        out.append(buf, n);
    }
    return out;
}

}  // namespace pelmarin::platform
