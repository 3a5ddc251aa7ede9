#include "platform/regular_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/nul_path.hpp"

namespace pelmarin::platform {

void RegularFileReader::close() {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
    fd_ = -1;
}

int RegularFileReader::open(const std::filesystem::path& path, FinalLink final_link) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    close();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type check below
    // then refuses it before anything reads from it.
    const int no_follow = final_link == FinalLink::Refuse ? O_NOFOLLOW : 0;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow);
    } while (fd < 0 && errno == EINTR);
    // O_NOFOLLOW refuses a final link with ELOOP, the code SafeFolder gives for a link in the way.
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    // O_NONBLOCK is the only flag of the open that F_SETFL can change, so clearing every one
    // clears it without asking for them first.
    (void)::fcntl(fd, F_SETFL, 0);
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    offset_ = 0;
    mode_ = static_cast<uint32_t>(st.st_mode);
    return 0;
}

int RegularFileReader::rewind() {
    if (fd_ < 0) return EBADF;
    offset_ = 0;
    return 0;
}

int RegularFileReader::read(std::span<std::byte> out, size_t& got) {
    got = 0;
    if (fd_ < 0) return EBADF;
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(fd_), out.data(), out.size(), static_cast<off_t>(offset_));
        if (n >= 0) {
            got = static_cast<size_t>(n);
            offset_ += got;
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int replace_file_content(const std::filesystem::path& path, std::string_view data) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return err;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return errno;
    return 0;
}

}  // namespace pelmarin::platform
