#include "platform/atomic_file.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/windows/file_kind.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

ErrorChain last_error() { return platform::os_error(static_cast<int>(::GetLastError())); }

// When the path is a symbolic link or junction, the file it leads to is replaced and the link stays.
Result<std::filesystem::path> final_target(const std::filesystem::path& path) {
    UniqueHandle link(::CreateFileW(win32_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!link) return path;  // missing (or unreadable): created, or failing, at the path itself
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        file_kind_from_attributes(tag.FileAttributes, tag.ReparseTag) != FileKind::Symlink)
        return path;
    UniqueHandle target(::CreateFileW(win32_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target) return last_error();
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(target.get(), final_path.data(), static_cast<DWORD>(final_path.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return last_error();
        if (n < final_path.size()) {
            final_path.resize(n);
            return std::filesystem::path(final_path);
        }
        final_path.resize(n);
    }
}

// MoveFileExW cannot replace a file that another process has open, even one that shares deletion
// with others (a reader of the old text). Windows 10 can still replace it with POSIX semantics:
// the reader keeps the old file and the name points to the new one. 0 or the Win32 error.
// FileRenameInfoEx, which mingw-w64's headers declare only for a build number in _WIN32_WINNT.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

DWORD replace_open_file(const std::filesystem::path& temp, const std::filesystem::path& target) {
    UniqueHandle file(::CreateFileW(win32_path(temp).c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    const std::wstring& name = target.native();
    std::vector<std::byte> storage(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), rename->FileName);
    if (!::SetFileInformationByHandle(file.get(), kFileRenameInfoEx, rename, static_cast<DWORD>(storage.size())))
        return ::GetLastError();
    return 0;
}

// Fills a new temporary file with the bytes and flushes them; on failure nothing is left.
Status write_temporary(const std::filesystem::path& temp, std::string_view bytes) {
    UniqueHandle file(::CreateFileW(win32_path(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();

    auto fail = [&](DWORD err) -> Status {
        file.reset();
        ::DeleteFileW(win32_path(temp).c_str());
        return platform::os_error(static_cast<int>(err));
    };
    if (DWORD err = write_all(file.get(), bytes.data(), bytes.size())) return fail(err);
    if (!::FlushFileBuffers(file.get())) return fail(::GetLastError());
    return {};
}

}  // namespace

Status create_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    const std::filesystem::path temp = temporary_sibling(path);
    PEL_TRY_STATUS(write_temporary(temp, bytes));
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (!::MoveFileExW(win32_path(temp).c_str(), win32_path(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = ::GetLastError();
        ::DeleteFileW(win32_path(temp).c_str());
        return platform::os_error(static_cast<int>(err));
    }
    return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    PEL_TRY(const std::filesystem::path target, final_target(path));
    const std::filesystem::path temp = temporary_sibling(target);
    PEL_TRY_STATUS(write_temporary(temp, bytes));
    // WRITE_THROUGH returns only once the rename itself is on disk.
    if (!::MoveFileExW(win32_path(temp).c_str(), win32_path(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = ::GetLastError();
        if ((err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) && replace_open_file(temp, target) == 0)
            return {};
        ::DeleteFileW(win32_path(temp).c_str());
        return platform::os_error(static_cast<int>(err));
    }
    return {};
}

}  // namespace pelmarin::platform
