#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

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
    // Closing the descriptor drops the lock.
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
    handle_ = kNoHandle;
}

Result<FileLock> lock_file(const std::filesystem::path& path, LockMode mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrorChain::os(errno);
    // flock, not fcntl: its locks belong to the open file, so two holders in one process
    // exclude each other too, and closing some other descriptor of the file keeps the lock.
    const int operation = mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH;
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return ErrorChain::os(err);
    }
    FileLock lock;
    lock.handle_ = fd;
    return lock;
}

}  // namespace pelmarin::platform
