#include "platform/safe_folder.hpp"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/windows/file_kind.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

// ERROR_STOPPED_ON_SYMLINK (missing from mingw-w64's headers): the create operation stopped at a
// symbolic link. Given for a link, or anything but a folder, where a real folder was expected.
constexpr DWORD kLinkInTheWay = 681;

ErrorChain last_error() { return ErrorChain::os(static_cast<int>(::GetLastError())); }

// Opens a folder without following a link that stands at its name. Deleting and renaming are not
// shared: while the handle is open, neither this folder nor any folder above it can be renamed or
// replaced, so its path keeps naming this very folder.
UniqueHandle open_folder(const std::filesystem::path& path, bool follow_link) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow_link) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return UniqueHandle(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
}

Result<FileKind> kind_of(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return last_error();
    return file_kind_from_attributes(tag.FileAttributes, tag.ReparseTag);
}

}  // namespace

// ---- SafeFolder ----

struct SafeFolder::Handle {
    UniqueHandle folder;
};

SafeFolder::SafeFolder(std::unique_ptr<Handle> handle, std::filesystem::path path)
    : handle_(std::move(handle)), path_(std::move(path)) {}
SafeFolder::SafeFolder(SafeFolder&&) noexcept = default;
SafeFolder& SafeFolder::operator=(SafeFolder&&) noexcept = default;
SafeFolder::~SafeFolder() = default;

Result<SafeFolder> SafeFolder::open(const std::filesystem::path& start, const std::filesystem::path& below,
                                    bool create) {
    const std::filesystem::path first = start.empty() ? std::filesystem::path(L".") : start;
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(first, ec);
        if (ec) return ErrorChain::os(os_error_code(ec));
    }
    auto handle = std::make_unique<Handle>();
    handle->folder = open_folder(first, true);
    if (!handle->folder) return last_error();

    std::filesystem::path path = start;
    for (const auto& part : below) {
        const std::wstring& name = part.native();
        if (name.empty() || name == L".") continue;
        if (name == L"..") return ErrorChain::os(kLinkInTheWay);
        path /= part;
        const std::filesystem::path& full = path;
        UniqueHandle next = open_folder(full, false);
        if (!next && create && is_not_found_error(static_cast<int>(::GetLastError()))) {
            if (!::CreateDirectoryW(full.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                return last_error();
            next = open_folder(full, false);
        }
        if (!next) return last_error();
        PEL_TRY(FileKind kind, kind_of(next.get()));
        if (kind != FileKind::Directory) return ErrorChain::os(kLinkInTheWay);
        // The parent is let go only once the child is held, which pins it in turn.
        handle->folder = std::move(next);
    }
    return SafeFolder(std::move(handle), std::move(path));
}

Result<FileInfo> SafeFolder::entry_info(const std::filesystem::path& name) const { return link_info(path_ / name); }

Status SafeFolder::remove_file(const std::filesystem::path& name) const {
    // The entry is checked and deleted through one handle, so what is deleted is what was checked.
    UniqueHandle entry(::CreateFileW((path_ / name).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry) return last_error();
    PEL_TRY(FileKind kind, kind_of(entry.get()));
    if (kind == FileKind::Symlink) return ErrorChain::os(kLinkInTheWay);
    if (kind == FileKind::Directory) return ErrorChain::os(ERROR_ACCESS_DENIED);
    if (kind != FileKind::Regular || ::GetFileType(entry.get()) != FILE_TYPE_DISK)
        return ErrorChain::os(ERROR_INVALID_PARAMETER);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition))
        return last_error();
    return {};
}

bool is_link_in_the_way_error(int code) { return code == static_cast<int>(kLinkInTheWay); }

// ---- StagedFile ----

struct StagedFile::Handle {
    UniqueHandle folder;  // keeps the folder pinned while the file is staged in it
    UniqueHandle file;
    std::filesystem::path temp;
    bool published = false;

    ~Handle() {
        file.reset();
        if (!published && !temp.empty()) ::DeleteFileW(temp.c_str());
    }
};

StagedFile::StagedFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

Result<StagedFile> StagedFile::copy_of(const std::filesystem::path& source, const SafeFolder& folder,
                                       std::string_view temp_name, const ChunkSink& sink) {
    // The source is not locked: others may go on reading, writing or deleting it.
    UniqueHandle in(::CreateFileW(source.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return last_error();
    if (::GetFileType(in.get()) != FILE_TYPE_DISK) return ErrorChain::os(ERROR_INVALID_PARAMETER);

    auto handle = std::make_unique<Handle>();
    handle->folder = open_folder(folder.path().empty() ? std::filesystem::path(L".") : folder.path(), false);
    if (!handle->folder) return last_error();
    const std::filesystem::path temp = folder.path() / path_from_utf8(temp_name);
    // Deleting is shared so that the finished file can be renamed while this handle is open.
    auto create = [&] {
        return UniqueHandle(::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    };
    handle->file = create();
    if (!handle->file && is_already_exists_error(static_cast<int>(::GetLastError()))) {
        // Only an interrupted run of this same item leaves a file of this name behind.
        ::DeleteFileW(temp.c_str());
        handle->file = create();
    }
    if (!handle->file) return last_error();
    handle->temp = temp;  // from here on, the handle removes the file unless it is published

    std::vector<std::byte> buffer(256 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return last_error();
        if (got == 0) break;
        sink(std::span<const std::byte>(buffer.data(), got));
        if (DWORD err = write_all(handle->file.get(), reinterpret_cast<const char*>(buffer.data()), got))
            return ErrorChain::os(static_cast<int>(err));
    }
    return StagedFile(std::move(handle));
}

std::filesystem::path StagedFile::temp_path() const { return handle_->temp; }

Result<std::string> StagedFile::read_all() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_->file.get(), &size)) return last_error();
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < text.size()) {
        // Reads at an explicit offset, leaving the write position where it is.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(done & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(done) >> 32);
        const size_t want = text.size() - done;
        DWORD got = 0;
        if (!::ReadFile(handle_->file.get(), text.data() + done, want > (1u << 30) ? (1u << 30) : static_cast<DWORD>(want),
                        &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return last_error();
        }
        if (got == 0) break;
        done += got;
    }
    text.resize(done);
    return text;
}

Status StagedFile::replace_content(std::string_view bytes) {
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(handle_->file.get(), zero, nullptr, FILE_BEGIN)) return last_error();
    if (DWORD err = write_all(handle_->file.get(), bytes.data(), bytes.size())) return ErrorChain::os(static_cast<int>(err));
    if (!::SetEndOfFile(handle_->file.get())) return last_error();
    return {};
}

Status StagedFile::flush() {
    if (!::FlushFileBuffers(handle_->file.get())) return last_error();
    return {};
}

Status StagedFile::publish(const std::filesystem::path& name) {
    const std::filesystem::path final_path = handle_->temp.parent_path() / name;
    // Without MOVEFILE_REPLACE_EXISTING a taken name fails and nothing is replaced; WRITE_THROUGH
    // returns only once the new name is on disk.
    if (!::MoveFileExW(handle_->temp.c_str(), final_path.c_str(), MOVEFILE_WRITE_THROUGH)) return last_error();
    handle_->published = true;
    handle_->file.reset();
    return {};
}

}  // namespace pelmarin::platform
