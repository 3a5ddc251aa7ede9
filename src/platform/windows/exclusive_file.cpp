/*
 * Creates a file that must not exist yet and writes all the bytes, returning 0 or an error code.
 */
#include "platform/exclusive_file.hpp"

#include <windows.h>

#include "platform/nul_path.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {

int write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    UniqueHandle handle(::CreateFileW(win32_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Returning here leaves a file that already stood at the path untouched; the delete below is
    // for one this call created.
    if (!handle) return static_cast<int>(::GetLastError());
    DWORD error = write_all(handle.get(), bytes.data(), bytes.size());
    // Closed first, so this handle does not keep the partly written file's name in use after the
    // delete.
    handle.reset();
    if (error != 0) ::DeleteFileW(win32_path(path).c_str());
    return static_cast<int>(error);
}

}  // namespace pelmarin::platform
