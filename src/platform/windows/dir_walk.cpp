#include "platform/dir_walk.hpp"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/paths.hpp"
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

struct Frame {
    std::filesystem::path dir;
    UniqueHandle handle;           // open while entries are read straight from the folder
    std::vector<Pending> entries;  // entries read and not yet reported
    size_t pos = 0;
    DWORD failure = 0;             // a failure met while the folder was read ahead, reported after its entries
};

ErrorChain folder_error(DWORD code, const std::filesystem::path& dir) {
    return platform::os_error(static_cast<int>(code)).context("failed to read directory " + path_to_text(dir));
}

// The reparse tag of a listed entry is in EaSize.
FileKind kind_of(const FILE_FULL_DIR_INFO& info) { return file_kind_from_attributes(info.FileAttributes, info.EaSize); }

// Reads the next batch of entries of an open folder into the frame: 0, ERROR_NO_MORE_FILES at
// the end, or the Win32 error.
DWORD read_batch(Frame& f) {
    alignas(8) static thread_local char buffer[64 * 1024];
    if (!::GetFileInformationByHandleEx(f.handle.get(), FileFullDirectoryInfo, buffer, sizeof buffer))
        return ::GetLastError();
    for (size_t offset = 0;;) {
        const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + offset);
        std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") f.entries.push_back(Pending{std::move(name), kind_of(*info)});
        if (info->NextEntryOffset == 0) break;
        offset += info->NextEntryOffset;
    }
    return 0;
}

}  // namespace

struct DirWalk::Impl {
    std::filesystem::path start;
    std::vector<Frame> frames;
    std::optional<std::filesystem::path> descend_next;  // a folder just reported, entered on the next call
    bool started = false;

    int open_count() const {
        int n = 0;
        for (const auto& f : frames) n += f.handle ? 1 : 0;
        return n;
    }

    // Reads the rest of the oldest open folder into memory and closes it.
    void buffer_oldest() {
        for (auto& f : frames) {
            if (!f.handle) continue;
            for (;;) {
                const DWORD err = read_batch(f);
                if (err == ERROR_NO_MORE_FILES) break;
                if (err != 0) {
                    f.failure = err;
                    break;
                }
            }
            f.handle.reset();
            return;
        }
    }

    // Opens a folder as a new frame. The start folder may be a link; folders below it must not be:
    // one that became a link after it was listed is refused rather than followed.
    Status push(const std::filesystem::path& dir, bool is_start) {
        if (open_count() >= kMaxOpenFolders) buffer_oldest();
        DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
        if (!is_start) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
        UniqueHandle handle(::CreateFileW(win32_path(dir).c_str(),
                                          FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                          kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
        if (!handle) return folder_error(::GetLastError(), dir);
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag))
            return folder_error(::GetLastError(), dir);
        const FileKind kind = file_kind_from_attributes(tag.FileAttributes, tag.ReparseTag);
        if (!is_start && kind == FileKind::Symlink) return folder_error(kStoppedOnSymlink, dir);
        if (kind != FileKind::Directory) return folder_error(ERROR_DIRECTORY, dir);
        Frame frame;
        frame.dir = dir;
        frame.handle = std::move(handle);
        frames.push_back(std::move(frame));
        return {};
    }

    Result<std::optional<WalkEntry>> next() {
        if (!started) {
            started = true;
            PEL_TRY_STATUS(push(start, true));
        }
        if (descend_next) {
            auto dir = std::move(*descend_next);
            descend_next.reset();
            PEL_TRY_STATUS(push(dir, false));
        }
        while (!frames.empty()) {
            Frame& f = frames.back();
            if (f.pos >= f.entries.size()) {
                f.entries.clear();
                f.pos = 0;
                DWORD err = f.failure;
                if (f.handle && err == 0) {
                    err = read_batch(f);
                    if (err == 0) continue;
                }
                const auto dir = f.dir;
                frames.pop_back();
                if (err != 0 && err != ERROR_NO_MORE_FILES) return folder_error(err, dir);
                continue;
            }
            Pending p = std::move(f.entries[f.pos++]);
            auto path = f.dir / p.name;
            if (p.kind == FileKind::Directory) descend_next = path;
            return std::optional<WalkEntry>(WalkEntry{std::move(path), p.kind});
        }
        return std::optional<WalkEntry>();
    }
};

DirWalk::DirWalk(std::filesystem::path start) : impl_(std::make_unique<Impl>()) {
    impl_->start = std::move(start);
}
DirWalk::~DirWalk() = default;
DirWalk::DirWalk(DirWalk&&) noexcept = default;
DirWalk& DirWalk::operator=(DirWalk&&) noexcept = default;

Result<std::optional<WalkEntry>> DirWalk::next() { return impl_->next(); }

void DirWalk::skip_folder() { impl_->descend_next.reset(); }

int DirWalk::open_folders() const { return impl_->open_count(); }

}  // namespace pelmarin::platform
