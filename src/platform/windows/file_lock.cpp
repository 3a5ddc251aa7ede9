/*
 * Coordinates programs through a lock on a file, held by a movable owner of the file's handle.
 * Opening creates the file if needed but takes no lock; that is a separate call, which either
 * returns at once or waits. The exclusive_ flag records that the exclusive lock is held, so that a
 * later request for a shared lock knows to release it first.
 */
#include "platform/file_lock.hpp"

#include <windows.h>

#include <utility>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/windows/long_path.hpp"

namespace pelmarin::platform {
namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The lock covers the file's first byte; the file itself stays empty.
bool lock_first_byte(HANDLE file, DWORD flags) {
    // The zeroed offset selects byte 0. Windows allows a lock beyond the end of a file, so an
    // empty one will do.
    OVERLAPPED at{};
    return ::LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

void unlock_first_byte(HANDLE file) {
    // The range must match the locked one exactly, or the unlock fails.
    OVERLAPPED at{};
    ::UnlockFileEx(file, 0, 1, 0, &at);
}

}  // namespace

Result<FileLock> FileLock::open(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    HANDLE file = ::CreateFileW(win32_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return platform::os_error(static_cast<int>(::GetLastError()));
    // The object owns the handle from here on; -1, the value of INVALID_HANDLE_VALUE, marks one
    // that owns nothing.
    return FileLock(reinterpret_cast<std::intptr_t>(file));
}

// The source is left with -1, so its destructor does not close the handle that now belongs here.
FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), exclusive_(std::exchange(other.exclusive_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(handle_of(handle_));
        handle_ = std::exchange(other.handle_, -1);
        exclusive_ = std::exchange(other.exclusive_, false);
    }
    return *this;
}

FileLock::~FileLock() {
    // Closing the handle releases its locks.
    if (handle_ != -1) ::CloseHandle(handle_of(handle_));
}

Result<bool> FileLock::try_exclusive() {
    if (lock_first_byte(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
        exclusive_ = true;
        return true;
    }
    const DWORD err = ::GetLastError();
    // A lock held elsewhere is an ordinary false, not an error.
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return false;
    return platform::os_error(static_cast<int>(err));
}

Status FileLock::exclusive() {
    // Without LOCKFILE_FAIL_IMMEDIATELY the call blocks until the lock is granted.
    if (!lock_first_byte(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK))
        return platform::os_error(static_cast<int>(::GetLastError()));
    exclusive_ = true;
    return {};
}

Status FileLock::shared() {
    // Windows cannot turn an exclusive range lock into a shared one; it is let go first.
    if (exclusive_) {
        unlock_first_byte(handle_of(handle_));
        // Cleared before the next attempt, so the flag is still right if taking the shared lock
        // fails.
        exclusive_ = false;
    }
    if (!lock_first_byte(handle_of(handle_), 0)) return platform::os_error(static_cast<int>(::GetLastError()));
    return {};
}

}  // namespace pelmarin::platform
