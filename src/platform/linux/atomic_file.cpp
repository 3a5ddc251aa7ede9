#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {
namespace {

Status write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return platform::os_error(errno);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

// The folder's entry for the renamed file must reach the disk too, or a crash could
// bring back the old name; a failure here does not undo a rename that already happened.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Fills a new temporary file with the bytes and flushes them; on failure nothing is left.
// `mode` is the permission bits to give it, or nothing for the default ones.
Status write_temporary(const std::filesystem::path& temp, std::string_view bytes, std::optional<mode_t> mode) {
    int fd;
    do {
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return platform::os_error(errno);

    auto fail = [&](int err) -> Status {
        ::close(fd);
        ::unlink(temp.c_str());
        return platform::os_error(err);
    };
    if (mode && ::fchmod(fd, *mode) != 0) return fail(errno);
    if (Status written = write_all(fd, bytes); !written) return fail(written.error().root().code);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return platform::os_error(err);
    }
    return {};
}

// 0 or the OS error; EEXIST when the name is taken.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
    // File systems without an exclusive rename: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    (void)::unlink(from.c_str());
    return 0;
}

}  // namespace

Status create_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    const std::filesystem::path temp = temporary_sibling(path);
    PEL_TRY_STATUS(write_temporary(temp, bytes, std::nullopt));
    if (const int err = move_without_replacing(temp, path)) {
        ::unlink(temp.c_str());
        return platform::os_error(err);
    }
    sync_folder(path.parent_path());
    return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    std::filesystem::path target = path;
    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        std::error_code ec;
        target = std::filesystem::weakly_canonical(path, ec);
        if (ec) return platform::os_error(ec.value());
    }

    struct stat old_info {};
    const bool had_file = ::stat(target.c_str(), &old_info) == 0;

    const std::filesystem::path temp = temporary_sibling(target);
    PEL_TRY_STATUS(write_temporary(temp, bytes, had_file ? std::optional<mode_t>(old_info.st_mode & 07777) : std::nullopt));
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return platform::os_error(err);
    }
    sync_folder(target.parent_path());
    return {};
}

}  // namespace pelmarin::platform
