/*
 * Holds an open file whose flock serves as a lock between processes. Opening takes no lock; the
 * caller then asks for an exclusive or a shared one on the handle. The object owns the descriptor,
 * and closing it, by destruction or by assigning over it, is what lets the lock go. Moving passes
 * that ownership on and leaves -1 behind.
 */
#include "platform/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "platform/linux/retry_flock.hpp"
#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {
namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

Result<FileLock> FileLock::open(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    int fd;
    do {
        // Creates the file if needed but never truncates it, so contents written by another holder
        // survive.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return platform::os_error(errno);
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), exclusive_(std::exchange(other.exclusive_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far must be closed before it is overwritten, or it would leak and
        // keep its lock; the self-assignment check stops this from closing the handle being kept.
        if (handle_ >= 0) ::close(fd_of(handle_));
        handle_ = std::exchange(other.handle_, -1);
        exclusive_ = std::exchange(other.exclusive_, false);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ >= 0) ::close(fd_of(handle_));
}

Result<bool> FileLock::try_exclusive() {
    const int err = retry_flock(fd_of(handle_), LOCK_EX | LOCK_NB);
    if (err == 0) return true;
    // With LOCK_NB this code means that a conflicting lock is held elsewhere, which is an ordinary
    // answer and not an error.
    if (err == EWOULDBLOCK) return false;
    return platform::os_error(err);
}

Status FileLock::exclusive() {
    if (const int err = retry_flock(fd_of(handle_), LOCK_EX)) return platform::os_error(err);
    return {};
}

Status FileLock::shared() {
    // On a handle that already holds the exclusive lock this converts it. flock does not promise
    // an atomic conversion, so another process may get the lock in between.
    if (const int err = retry_flock(fd_of(handle_), LOCK_SH)) return platform::os_error(err);
    return {};
}

}  // namespace pelmarin::platform
