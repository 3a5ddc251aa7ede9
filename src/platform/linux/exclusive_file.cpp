/*
 * Creates a file that must not exist yet and writes all the bytes to it, leaving no partial file
 * when a write or the close fails.
 */
#include "platform/exclusive_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/nul_path.hpp"

namespace pelmarin::platform {

int write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    // O_EXCL fails with EEXIST on any existing entry, so the unlink below only follows a creation
    // by this call.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The close may be the first to report lost data. An earlier error takes precedence, and EINTR
    // is ignored because Linux has released the descriptor by then.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) ::unlink(path.c_str());
    return error;
}

}  // namespace pelmarin::platform
