#include "platform/folder_listing.hpp"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/nul_path.hpp"
#include "platform/windows/file_kind.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

// ERROR_STOPPED_ON_SYMLINK, which mingw-w64's headers lack.
constexpr DWORD kStoppedOnSymlink = 681;

struct Pending {
    std::wstring name;
    FileKind kind = FileKind::Other;
};

// The reparse tag of a listed entry is in EaSize.
FileKind kind_of(const FILE_FULL_DIR_INFO& info) { return file_kind_from_attributes(info.FileAttributes, info.EaSize); }

}  // namespace

struct FolderListing::State {
    UniqueHandle handle;           // open while entries are read straight from the folder
    std::vector<Pending> entries;  // entries read and not yet reported
    size_t pos = 0;
    DWORD failure = 0;             // a failure met while the folder was read ahead, reported after its entries

    // Reads the next batch of entries of the open folder: 0, ERROR_NO_MORE_FILES at the end, or
    // the Win32 error.
    DWORD read_batch() {
        alignas(8) static thread_local char buffer[64 * 1024];
        if (!::GetFileInformationByHandleEx(handle.get(), FileFullDirectoryInfo, buffer, sizeof buffer))
            return ::GetLastError();
        for (size_t offset = 0;;) {
            const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + offset);
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back(Pending{std::move(name), kind_of(*info)});
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
        }
        return 0;
    }
};

FolderListing::FolderListing() : state_(std::make_unique<State>()) {}
FolderListing::~FolderListing() = default;
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;

// A folder below the start that became a link after it was listed is refused rather than followed.
int FolderListing::open(const std::filesystem::path& dir, bool follow_link) {
    if (platform::holds_nul(dir)) return platform::nul_path_error_code();
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow_link) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    UniqueHandle handle(::CreateFileW(win32_path(dir).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle) return static_cast<int>(::GetLastError());
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return static_cast<int>(::GetLastError());
    const FileKind kind = file_kind_from_attributes(tag.FileAttributes, tag.ReparseTag);
    if (!follow_link && kind == FileKind::Symlink) return static_cast<int>(kStoppedOnSymlink);
    if (kind != FileKind::Directory) return ERROR_DIRECTORY;
    state_->handle = std::move(handle);
    return 0;
}

FolderListing::Step FolderListing::next() {
    State& s = *state_;
    Step step;
    for (;;) {
        if (s.pos < s.entries.size()) {
            Pending& p = s.entries[s.pos++];
            step.what = Step::What::Entry;
            step.name = std::move(p.name);
            step.kind = p.kind;
            return step;
        }
        s.entries.clear();
        s.pos = 0;
        DWORD err = s.failure;
        if (s.handle && err == 0) {
            err = s.read_batch();
            if (err == 0) continue;
        }
        if (err != 0 && err != ERROR_NO_MORE_FILES) {
            step.what = Step::What::FolderFailed;
            step.code = static_cast<int>(err);
        }
        return step;
    }
}

void FolderListing::read_rest() {
    State& s = *state_;
    if (!s.handle) return;
    for (;;) {
        const DWORD err = s.read_batch();
        if (err == ERROR_NO_MORE_FILES) break;
        if (err != 0) {
            s.failure = err;
            break;
        }
    }
    s.handle.reset();
}

bool FolderListing::is_open() const { return state_ && static_cast<bool>(state_->handle); }

}  // namespace pelmarin::platform
