#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace pelmarin::platform {

enum class LockMode { Shared, Exclusive };

// A lock on a lock file, held until the object is destroyed (or the process ends, so a killed
// process never leaves it held). The lock binds only processes that take it too; the file's
// content is never read or written.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return handle_ != kNoHandle; }

private:
    friend Result<FileLock> lock_file(const std::filesystem::path& path, LockMode mode);
    static constexpr std::intptr_t kNoHandle = -1;
    void release();
    std::intptr_t handle_ = kNoHandle;
};

// Opens (creating when missing) the lock file at path and waits until the lock is granted.
// Two holders in one process exclude each other just as two processes do. The failure's root
// is the OS error.
Result<FileLock> lock_file(const std::filesystem::path& path, LockMode mode);

}  // namespace pelmarin::platform
