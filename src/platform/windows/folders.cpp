#include "platform/folders.hpp"

#include <windows.h>

#include "platform/nul_path.hpp"
#include "platform/paths.hpp"
#include "platform/windows/long_path.hpp"

namespace pelmarin::platform {

int create_folders(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    if (::CreateDirectoryW(win32_path(path).c_str(), nullptr)) return 0;
    DWORD error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        // The folder above is missing too; a root (or a path without a folder above) ends the climb.
        const auto parent = path.parent_path();
        if (split_root(path).relative.empty() || parent.empty() || parent == path) return static_cast<int>(error);
        if (const int above = create_folders(parent)) return above;
        if (::CreateDirectoryW(win32_path(path).c_str(), nullptr)) return 0;
        error = ::GetLastError();
    }
    // A drive's root cannot be created: it is "access denied" there, not "already exists".
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = ::GetFileAttributesW(win32_path(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
    }
    return static_cast<int>(error);
}

int delete_file(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    if (::DeleteFileW(win32_path(path).c_str())) return 0;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
}

}  // namespace pelmarin::platform
