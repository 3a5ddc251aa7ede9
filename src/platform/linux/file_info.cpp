/*
 * Turns the system's stat record into the platform-neutral FileInfo. Both lookups share one
 * conversion and differ only in whether a link at the end of the path is followed. The two
 * predicates let callers sort the raw error codes without knowing errno names.
 */
#include "platform/file_info.hpp"
#include "platform/linux/stat_info.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {

FileInfo info_from_stat(const struct stat& st) {
    FileInfo info;
    if (S_ISREG(st.st_mode)) info.kind = FileKind::Regular;
    else if (S_ISDIR(st.st_mode)) info.kind = FileKind::Directory;
    else if (S_ISLNK(st.st_mode)) info.kind = FileKind::Symlink;
    else info.kind = FileKind::Other;
    info.size = static_cast<std::uint64_t>(st.st_size);
    // Device and inode together identify a file; an inode number alone repeats across file
    // systems.
    info.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    // Widened to 64 bits before multiplying: 2 s and 5 ns become 2,000,000,005.
    info.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return info;
}

Result<FileInfo> file_info(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    struct stat st {};
    // stat follows links, so this describes the target, and a dangling link fails with ENOENT.
    if (::stat(path.c_str(), &st) != 0) return platform::os_error(errno);
    return info_from_stat(st);
}

Result<FileInfo> link_info(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    struct stat st {};
    // lstat describes the link itself, which is why only this path can yield FileKind::Symlink.
    if (::lstat(path.c_str(), &st) != 0) return platform::os_error(errno);
    return info_from_stat(st);
}

// ENOTDIR means that a parent in the path is not a folder, so nothing can exist under that name
// either.
bool is_not_found_error(int code) { return code == ENOENT || code == ENOTDIR; }

bool is_already_exists_error(int code) { return code == EEXIST; }

}  // namespace pelmarin::platform
