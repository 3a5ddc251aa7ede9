#include "platform/file_lock.hpp"

#include <windows.h>

#include <utility>

namespace pelmarin::platform {
namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr std::intptr_t kNoHandle = -1;

// Locks of LockFileEx belong to the handle, like flock's to the open file: two objects of one
// process exclude each other. The whole file range is locked; the file itself stays empty.
int lock_range(HANDLE file, DWORD flags) {
    OVERLAPPED whole{};
    if (::LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
    return static_cast<int>(::GetLastError());
}

void unlock_range(HANDLE file) {
    OVERLAPPED whole{};
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
}

}  // namespace

Result<FileLock> FileLock::open(const std::filesystem::path& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ErrorChain::os(static_cast<int>(::GetLastError()));
    return FileLock(reinterpret_cast<std::intptr_t>(file));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

FileLock::~FileLock() {
    // Closing the handle drops the lock.
    if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
}

Result<bool> FileLock::try_exclusive() {
    const int err = lock_range(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
    if (err == 0) return true;
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return false;
    return ErrorChain::os(err);
}

Status FileLock::exclusive() {
    if (const int err = lock_range(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK)) return ErrorChain::os(err);
    return {};
}

Status FileLock::shared() {
    // Unlike flock, a Windows lock is not converted in place: an exclusive hold is let go first.
    unlock_range(handle_of(handle_));
    if (const int err = lock_range(handle_of(handle_), 0)) return ErrorChain::os(err);
    return {};
}

}  // namespace pelmarin::platform
