#include "platform/file_lock.hpp"

#include <windows.h>

#include <utility>

#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Every holder locks the same first byte; Windows releases a process's locks when it ends.
BOOL lock_first_byte(HANDLE file, DWORD flags) {
    OVERLAPPED at{};
    return ::LockFileEx(file, flags, 0, 1, 0, &at);
}

BOOL unlock_first_byte(HANDLE file) {
    OVERLAPPED at{};
    return ::UnlockFileEx(file, 0, 1, 0, &at);
}

}  // namespace

Result<FileLock> FileLock::open(const std::filesystem::path& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ErrorChain::os(static_cast<int>(::GetLastError()));
    return FileLock(reinterpret_cast<std::intptr_t>(file));
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), exclusive_(std::exchange(other.exclusive_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(as_handle(handle_));
        handle_ = std::exchange(other.handle_, -1);
        exclusive_ = std::exchange(other.exclusive_, false);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ != -1) ::CloseHandle(as_handle(handle_));
}

Result<bool> FileLock::try_exclusive() {
    if (exclusive_) return true;
    if (lock_first_byte(as_handle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
        exclusive_ = true;
        return true;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return false;
    return ErrorChain::os(static_cast<int>(err));
}

Status FileLock::shared() {
    // A shared lock may overlap an exclusive one of the same handle; the unlock that follows then
    // drops the exclusive one first, so the hold is never let go in between.
    if (!lock_first_byte(as_handle(handle_), 0)) return ErrorChain::os(static_cast<int>(::GetLastError()));
    if (exclusive_) {
        if (!unlock_first_byte(as_handle(handle_))) return ErrorChain::os(static_cast<int>(::GetLastError()));
        exclusive_ = false;
    }
    return {};
}

}  // namespace pelmarin::platform
