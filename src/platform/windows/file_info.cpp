/*
 * Finds out what stands at a path without reading its contents. Both lookups share one routine and
 * differ in whether a link at the end of the path is followed or described itself. The queries go
 * through a single handle, so their answers concern the same entry even if the path is replaced
 * meanwhile. Separate tests sort Win32 error codes into missing and already present.
 */
#include "platform/file_info.hpp"

#include <windows.h>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/windows/file_kind.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

// Opens the entry for its metadata only; FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
UniqueHandle open_for_metadata(const std::filesystem::path& path, bool follow_links) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return UniqueHandle(
        ::CreateFileW(win32_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                      nullptr));
}

Result<FileInfo> info_of(const std::filesystem::path& path, bool follow_links) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    UniqueHandle handle = open_for_metadata(path, follow_links);
    if (!handle) return platform::os_error(static_cast<int>(::GetLastError()));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return platform::os_error(static_cast<int>(::GetLastError()));
    FileInfo info;
    BY_HANDLE_FILE_INFORMATION by_handle{};
    // A failure here is not reported: the fields filled in this block keep their defaults, and the
    // kind is still worked out.
    if (::GetFileInformationByHandle(handle.get(), &by_handle)) {
        // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
        // High 2 and low 5 give 0x200000005, which identifies the file together with the volume
        // serial number.
        info.identity = {by_handle.dwVolumeSerialNumber,
                         (static_cast<std::uint64_t>(by_handle.nFileIndexHigh) << 32) | by_handle.nFileIndexLow};
        info.modified_ns = ((static_cast<std::int64_t>(by_handle.ftLastWriteTime.dwHighDateTime) << 32) |
                            by_handle.ftLastWriteTime.dwLowDateTime) *
                           100;
    }
    // Opened with links followed, the entry is never a link itself, whatever its attributes say.
    info.kind = file_kind_from_attributes(tag.FileAttributes, follow_links ? 0 : tag.ReparseTag);
    // Folders, links and devices return here with the size left at its default.
    if (info.kind != FileKind::Regular) return info;
    // Consoles, pipes and devices are no files to read to their end.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
        info.kind = FileKind::Other;
        return info;
    }
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileStandardInfo, &standard, sizeof standard))
        return platform::os_error(static_cast<int>(::GetLastError()));
    info.kind = FileKind::Regular;
    info.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    return info;
}

}  // namespace

Result<FileInfo> file_info(const std::filesystem::path& path) { return info_of(path, true); }

Result<FileInfo> link_info(const std::filesystem::path& path) { return info_of(path, false); }

// The first code means the last name is missing, the second that a folder on the way to it is.
bool is_not_found_error(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// CreateFileW with CREATE_NEW gives the first code, CreateDirectoryW the second.
bool is_already_exists_error(int code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

}  // namespace pelmarin::platform
