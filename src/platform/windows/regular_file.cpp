#include "platform/regular_file.hpp"

#include <windows.h>

#include "platform/nul_path.hpp"
#include "platform/windows/file_kind.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/same_file.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The error for a link where a file was expected, the one is_link_in_the_way_error knows.
constexpr DWORD kLinkInTheWay = ERROR_CANT_RESOLVE_FILENAME;

// With the final link refused, the handle is the entry itself; a reparse point that is no link
// (a cloud placeholder, a deduplicated file) keeps its bytes behind its file-system filter, so it
// is opened again through the filter, provided the second open reaches the same file.
DWORD refuse_final_link(const std::filesystem::path& path, DWORD flags, UniqueHandle& handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) return ::GetLastError();
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
    if (file_kind_from_attributes(tag.FileAttributes, tag.ReparseTag) == FileKind::Symlink) return kLinkInTheWay;
    UniqueHandle through(::CreateFileW(win32_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                       flags & ~static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    if (!through) return ::GetLastError();
    if (!same_file(handle.get(), through.get())) return kLinkInTheWay;
    handle = std::move(through);
    return 0;
}

}  // namespace

void RegularFileReader::close() {
    if (fd_ != -1) ::CloseHandle(as_handle(fd_));
    fd_ = -1;
}

int RegularFileReader::open(const std::filesystem::path& path, FinalLink final_link) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    close();
    // Other processes may read, write and delete the file meanwhile: reading takes no lock.
    // A folder cannot be opened this way and fails with the system's "access denied".
    DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN;
    if (final_link == FinalLink::Refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    UniqueHandle handle(::CreateFileW(win32_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle) return static_cast<int>(::GetLastError());
    if (final_link == FinalLink::Refuse) {
        if (DWORD err = refuse_final_link(path, flags, handle)) return static_cast<int>(err);
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return ERROR_INVALID_PARAMETER;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.get(), &size)) return static_cast<int>(::GetLastError());
    fd_ = reinterpret_cast<std::intptr_t>(handle.release());
    size_ = static_cast<uint64_t>(size.QuadPart);
    return 0;
}

int RegularFileReader::rewind() {
    if (fd_ == -1) return ERROR_INVALID_HANDLE;
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(as_handle(fd_), zero, nullptr, FILE_BEGIN)) return static_cast<int>(::GetLastError());
    return 0;
}

int RegularFileReader::read(std::span<std::byte> out, size_t& got) {
    got = 0;
    if (fd_ == -1) return ERROR_INVALID_HANDLE;
    const DWORD want = out.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(out.size());
    DWORD n = 0;
    if (!::ReadFile(as_handle(fd_), out.data(), want, &n, nullptr)) return static_cast<int>(::GetLastError());
    got = n;
    return 0;
}

int replace_file_content(const std::filesystem::path& path, std::string_view data) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    UniqueHandle handle(::CreateFileW(win32_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return static_cast<int>(::GetLastError());
    if (DWORD err = write_all(handle.get(), data.data(), data.size())) return static_cast<int>(err);
    // OPEN_ALWAYS keeps the old bytes: whatever lies past the new content is cut off.
    if (!::SetEndOfFile(handle.get())) return static_cast<int>(::GetLastError());
    return 0;
}

}  // namespace pelmarin::platform
