#include "platform/pid_file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/retry_flock.hpp"
#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {
namespace {

// A take starts over when the file it opened was removed or replaced before it held the lock
// (a holder that lets go removes its file). Each start over means that another process moved,
// so only someone replacing the file on purpose, without end, uses them all up.
constexpr int kAttempts = 100;

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A regular file that no other name reaches: what may be locked and written.
bool own_regular_file(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink == 1; }

// Whether the path still names the file open as fd.
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat open{};
    struct stat named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && same_entry(open, named);
}

// Removes what stands at the path when it is no file of its own (a link, a FIFO, a device, a
// second name of another file). Two takers that both found a link must not both remove: the
// second would remove the regular file the first one made and locked meanwhile. So the look and
// the removal happen under a lock of the folder, which only takers that replace something take.
// 0 or the OS error code.
int remove_unless_own_file(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be locked (some network file systems) is done without.
    if (dir >= 0) (void)retry_flock(dir, LOCK_EX);
    int err = 0;
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) err = errno;
    } else if (S_ISDIR(info.st_mode)) {
        err = EISDIR;
    } else if (!own_regular_file(info) && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        err = errno;
    }
    if (dir >= 0) ::close(dir);
    return err;
}

}  // namespace

Result<std::optional<PidFileLock>> PidFileLock::take(const std::filesystem::path& path) {
    if (holds_nul(path)) return nul_path_error();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat before{};
        if (::lstat(path.c_str(), &before) == 0 && !own_regular_file(before)) {
            if (const int err = remove_unless_own_file(path)) return os_error(err);
        }
        // O_NONBLOCK: a FIFO put there after the look above must not hold the open up.
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == ELOOP) continue;  // a link was put there after the look
            return os_error(errno);
        }
        struct stat info{};
        if (::fstat(fd, &info) != 0) {
            const int err = errno;
            ::close(fd);
            return os_error(err);
        }
        if (!own_regular_file(info)) {
            // Replaced after the look, or removed by a holder that let go (no name left).
            ::close(fd);
            continue;
        }
        if (const int err = retry_flock(fd, LOCK_EX | LOCK_NB)) {
            ::close(fd);
            if (err == EWOULDBLOCK) return std::optional<PidFileLock>();
            return os_error(err);
        }
        // The holder before may have removed the file between this open and this lock; a lock on
        // a file no longer at the path keeps nobody out.
        if (!still_named(fd, path)) {
            ::close(fd);
            continue;
        }
        return std::optional<PidFileLock>(PidFileLock(path, fd));
    }
    return os_error(EAGAIN);
}

void PidFileLock::release() {
    if (handle_ < 0) return;
    const int fd = fd_of(std::exchange(handle_, -1));
    // Removed before the lock goes, so that no one takes the lock on a file about to vanish
    // without seeing that it did (see take).
    if (still_named(fd, path_)) (void)::unlink(path_.c_str());
    ::close(fd);
}

Status PidFileLock::write(std::string_view text) {
    const int fd = fd_of(handle_);
    if (::ftruncate(fd, 0) != 0) return os_error(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace pelmarin::platform
