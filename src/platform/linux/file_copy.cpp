/*
 * Copies one regular file to a path that must not exist yet. The source is opened and checked
 * through its descriptor, then the contents go across inside the kernel where that works and
 * through a user-space buffer otherwise. Both descriptors close themselves on early returns, while
 * the destination is closed explicitly so that its error counts. Any failure after the destination
 * was created removes it again.
 */
#include "platform/file_copy.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close (data not written) can be reported.
    int close_checked() {
        const int rc = ::close(fd_);
        // Cleared whatever close returned, so the destructor cannot close a number that may since
        // belong to another file.
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int copy_with_read_write(int in, int out) {
    char buf[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        // A write may take only part of the block: with got = 100 and put = 60, the next round
        // writes the remaining 40 from buf + 60.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buf + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += put;
        }
    }
}

int copy_contents(int in, int out) {
    for (;;) {
        // The null offsets make the kernel advance both file positions, so each call, and the
        // fallback after it, continues where the last one stopped. One call asks for at most 1
        // GiB.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return 0;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // File systems or kernels without in-kernel copy between these two files.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
        return errno;
    }
    return copy_with_read_write(in, out);
}

}  // namespace

Status copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (platform::holds_nul(from) || platform::holds_nul(to)) return platform::nul_path_error();
    // Non-blocking so that a FIFO put in place of the source cannot hang the open.
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) return platform::os_error(errno);
    struct stat st {};
    // Asking the open descriptor, not the path, ensures that the file checked is the one copied.
    if (::fstat(in.get(), &st) != 0) return platform::os_error(errno);
    if (S_ISDIR(st.st_mode)) return platform::os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return platform::os_error(EINVAL);
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

    // Only the permission bits carry over, less the umask; set-user-ID and similar bits are masked
    // out.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) return platform::os_error(errno);
    int err = copy_contents(in.get(), out.get());
    const int close_err = out.close_checked();
    // The copy error came first and explains more, so the close error counts only without one.
    if (err == 0) err = close_err;
    if (err != 0) {
        ::unlink(to.c_str());
        return platform::os_error(err);
    }
    return {};
}

}  // namespace pelmarin::platform
