/*
 * Keeps one file open for appending, its Windows handle stored as an integer where -1 means none;
 * the destructor and move assignment close it.
 */
#include "platform/append_file.hpp"

#include <windows.h>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

Result<AppendFile> AppendFile::open(const std::filesystem::path& path) {
    // CreateFileW reads the path up to the first NUL, so a longer path would open a different
    // file.
    if (platform::holds_nul(path)) return platform::nul_path_error();
    // Append access alone makes every write land at the end of the file, whoever else writes it.
    HANDLE handle = ::CreateFileW(win32_path(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return platform::os_error(static_cast<int>(::GetLastError()));
    return AppendFile(reinterpret_cast<std::intptr_t>(handle));
}

// The source is set to -1 so that its destructor does not close the handle taken over.
AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    // Self-assignment would otherwise close the handle it goes on using.
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(as_handle(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (handle_ != -1) ::CloseHandle(as_handle(handle_));
}

Status AppendFile::append(std::string_view bytes) {
    // write_all returns 0 on success, otherwise the Win32 error.
    if (DWORD err = write_all(as_handle(handle_), bytes.data(), bytes.size())) return platform::os_error(static_cast<int>(err));
    return {};
}

}  // namespace pelmarin::platform
