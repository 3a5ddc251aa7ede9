/*
 * Reads a whole file into a string in blocks of up to 64 KiB, going on until read reports the end
 * and not relying on a size asked for beforehand.
 */
#include "platform/file_contents.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {

Result<std::string> read_file_contents(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return platform::os_error(errno);

    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since the close may overwrite errno.
            int err = errno;
            ::close(fd);
            return platform::os_error(err);
        }
        if (n == 0) break;
        // A read may return less than the buffer holds; only the n bytes it filled are valid.
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace pelmarin::platform
