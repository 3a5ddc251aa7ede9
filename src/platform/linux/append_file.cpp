/*
 * Keeps a file open for adding at its end. AppendFile is the one owner of the descriptor that open
 * obtains: append writes through it, and the destructor or a move assignment closes it. A handle
 * of -1 marks an owner with nothing to close, which is what a move leaves behind.
 */
#include "platform/append_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {

Result<AppendFile> AppendFile::open(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return platform::os_error(errno);
    return AppendFile(fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status AppendFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return platform::os_error(errno);
        }
        // One write may take only part of the bytes: if 4 of 10 go out, the next round sends the
        // remaining 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace pelmarin::platform
