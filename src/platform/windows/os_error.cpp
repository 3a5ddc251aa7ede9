/*
 * Turns Win32 error codes into UTF-8 messages and maps portable error codes onto Win32 ones, so
 * that callers can carry every failure as one plain int.
 */
#include "platform/os_error.hpp"

#include <windows.h>

#include <cerrno>
#include <cwctype>

#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {

std::string os_error_text(int code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in the pointer, hence the
    // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, since no
    // arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string description;
    if (length == 0 || buffer == nullptr) {
        description = "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
                      std::to_string(::GetLastError()) + ")";
    } else {
        std::wstring_view text(buffer, length);
        // The system's texts end with a line break.
        while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
        description = utf8_from_wide(text);
    }
    if (buffer) ::LocalFree(buffer);
    // Code 5 reads "Access is denied. (os error 5)" on an English system.
    return description + " (os error " + std::to_string(code) + ")";
}

// Must run straight after the failing call, before another API call overwrites the thread's error.
int last_os_error() { return static_cast<int>(::GetLastError()); }

int os_error_code(const std::error_code& error) {
    // Only generic errno values need translating: EEXIST is 17, which as a Win32 code would mean
    // ERROR_NOT_SAME_DEVICE, so it becomes 183. Values of other categories pass through unchanged.
    if (error.category() != std::generic_category()) return error.value();
    switch (error.value()) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTDIR: return ERROR_DIRECTORY;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENOSPC: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EROFS: return ERROR_WRITE_PROTECT;
        case EBUSY: return ERROR_BUSY;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSYS:
        case ENOTSUP: return ERROR_NOT_SUPPORTED;
        default: return ERROR_INVALID_PARAMETER;
    }
}

}  // namespace pelmarin::platform
