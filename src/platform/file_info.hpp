#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace pelmarin::platform {

// What an entry is. Only Regular counts as a file: reading a FIFO or a device could block
// forever or never end, so they are treated like any other non-file entry.
enum class FileKind { Regular, Directory, Symlink, Other };

// Which file an entry is: two paths whose identities are equal (and not zero) name one file,
// whatever their spellings. Linux: device and inode; Windows: volume serial and file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool known() const { return volume != 0 || index != 0; }
    bool operator==(const FileIdentity&) const = default;
};

struct FileInfo {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    FileIdentity identity;
    // When the content last changed, in nanoseconds of the system's clock; zero where unknown.
    std::int64_t modified_ns = 0;
};

// Metadata with symbolic links followed; the failure's root is the OS error.
Result<FileInfo> file_info(const std::filesystem::path& path);

// Metadata of the entry itself: a symbolic link is reported as Symlink.
Result<FileInfo> link_info(const std::filesystem::path& path);

// Whether an OS error code means that the path names nothing (and not, say, that access was refused).
bool is_not_found_error(int code);

// Whether an OS error code means that an exclusive create found the name taken.
bool is_already_exists_error(int code);

}  // namespace pelmarin::platform
