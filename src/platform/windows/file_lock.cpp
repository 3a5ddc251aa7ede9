#include "platform/file_lock.hpp"

#include <windows.h>

namespace pelmarin::platform {

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        other.handle_ = kNoHandle;
    }
    return *this;
}

void FileLock::release() {
    // Closing the handle drops the lock.
    if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNoHandle;
}

Result<FileLock> lock_file(const std::filesystem::path& path, LockMode mode) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ErrorChain::os(static_cast<int>(::GetLastError()));
    // LockFileEx locks belong to the handle, so two holders in one process exclude each other too.
    OVERLAPPED whole{};
    const DWORD flags = mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (!::LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(file);
        return ErrorChain::os(static_cast<int>(err));
    }
    FileLock lock;
    lock.handle_ = reinterpret_cast<std::intptr_t>(file);
    return lock;
}

}  // namespace pelmarin::platform
