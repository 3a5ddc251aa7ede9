#include "platform/safe_folder.hpp"
#include "platform/exclusive_file.hpp"
#include "platform/folders.hpp"
#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/safe_folder_descent.hpp"

#include <windows.h>

#include <system_error>
#include <utility>
#include <vector>

#include "platform/windows/long_path.hpp"

namespace pelmarin::platform {
namespace {

// A name-surrogate reparse point (a symbolic link or junction) in the way, or anything else
// that is not the real folder (or file) expected.
constexpr DWORD kLinkInTheWay = ERROR_CANT_RESOLVE_FILENAME;

struct Attributes {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    DWORD reparse_tag = 0;
};

// The entry's attributes, and for a reparse point its tag (only name surrogates count as links:
// cloud-file placeholders are files).
Result<Attributes> attributes_of(const std::wstring& path) {
    Attributes out;
    out.attributes = ::GetFileAttributesW(win32_path(path).c_str());
    if (out.attributes == INVALID_FILE_ATTRIBUTES) return platform::os_error(static_cast<int>(::GetLastError()));
    if (out.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW found{};
        HANDLE find = ::FindFirstFileW(win32_path(path).c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return platform::os_error(static_cast<int>(::GetLastError()));
        ::FindClose(find);
        out.reparse_tag = found.dwReserved0;
    }
    return out;
}

bool is_link(const Attributes& a) {
    return (a.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(a.reparse_tag);
}

FileKind kind_of(const Attributes& a) {
    if (is_link(a)) return FileKind::Symlink;
    if (a.attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
    return FileKind::Regular;
}

// Held open without delete sharing, a folder can be neither renamed nor removed (nor replaced by
// a link) while the handle lives, so its path keeps naming this very folder.
HANDLE hold_folder(const std::wstring& path) {
    return ::CreateFileW(win32_path(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

Status write_all(HANDLE file, const std::byte* data, size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr)) return platform::os_error(static_cast<int>(::GetLastError()));
        data += written;
        size -= written;
    }
    return {};
}

}  // namespace

// ---- SafeFolder ----

struct SafeFolder::Handle {
    std::vector<HANDLE> held;  // every folder from the start down, so no part of the path can move
    ~Handle() {
        for (HANDLE h : held) ::CloseHandle(h);
    }
};

SafeFolder::SafeFolder(std::shared_ptr<Handle> handle, std::filesystem::path path)
    : handle_(std::move(handle)), path_(std::move(path)) {}
SafeFolder::SafeFolder(SafeFolder&&) noexcept = default;
SafeFolder& SafeFolder::operator=(SafeFolder&&) noexcept = default;
SafeFolder::~SafeFolder() = default;

Result<SafeFolder> SafeFolder::open(const std::filesystem::path& start, const std::filesystem::path& below,
                                    bool create) {
    if (platform::holds_nul(start)) return platform::nul_path_error();
    if (create && !start.empty()) {
        if (const int code = create_folders(start)) return platform::os_error(code);
    }
    auto handle = std::make_unique<Handle>();
    std::filesystem::path path = start;
    const std::filesystem::path opened = start.empty() ? std::filesystem::path(L".") : start;
    // The start folder is the user's choice: a link there is followed.
    HANDLE first = ::CreateFileW(win32_path(opened).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (first == INVALID_HANDLE_VALUE) return platform::os_error(static_cast<int>(::GetLastError()));
    handle->held.push_back(first);

    PEL_TRY_STATUS(descend_below(below, path, static_cast<int>(kLinkInTheWay), [&](const std::filesystem::path&) -> Status {
        auto attrs = attributes_of(path.wstring());
        if (!attrs && create) {
            const auto* os = attrs.error().find_cause(ErrorKind::Os);
            if (os && (os->code == ERROR_FILE_NOT_FOUND || os->code == ERROR_PATH_NOT_FOUND)) {
                if (!::CreateDirectoryW(win32_path(path).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                    return platform::os_error(static_cast<int>(::GetLastError()));
                attrs = attributes_of(path.wstring());
            }
        }
        if (!attrs) return std::move(attrs).error();
        if (is_link(*attrs)) return platform::os_error(static_cast<int>(kLinkInTheWay));
        if (!(attrs->attributes & FILE_ATTRIBUTE_DIRECTORY)) return platform::os_error(ERROR_DIRECTORY);
        HANDLE held = hold_folder(path.wstring());
        if (held == INVALID_HANDLE_VALUE) return platform::os_error(static_cast<int>(::GetLastError()));
        handle->held.push_back(held);
        return {};
    }));
    return SafeFolder(std::move(handle), std::move(path));
}

bool SafeFolder::still_reached() const { return false; }

Result<FileInfo> SafeFolder::entry_info(const std::filesystem::path& name) const {
    if (platform::holds_nul(name)) return platform::nul_path_error();
    const std::wstring path = (path_ / name).wstring();
    PEL_TRY(const Attributes attrs, attributes_of(path));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    std::uint64_t size = 0;
    if (::GetFileAttributesExW(win32_path(path).c_str(), GetFileExInfoStandard, &data))
        size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    FileInfo info{kind_of(attrs), size};
    // The entry itself, not what a link there names: its identity tells whether it is still the
    // file that was looked at before.
    if (auto entry = platform::link_info(path_ / name); entry.ok()) {
        info.identity = entry->identity;
        info.modified_ns = entry->modified_ns;
    }
    return info;
}

Status SafeFolder::remove_file(const std::filesystem::path& name) const {
    if (platform::holds_nul(name)) return platform::nul_path_error();
    const std::wstring path = (path_ / name).wstring();
    PEL_TRY(const Attributes attrs, attributes_of(path));
    if (is_link(attrs)) return platform::os_error(static_cast<int>(kLinkInTheWay));
    if (attrs.attributes & FILE_ATTRIBUTE_DIRECTORY) return platform::os_error(ERROR_DIRECTORY);
    if (!::DeleteFileW(win32_path(path).c_str())) return platform::os_error(static_cast<int>(::GetLastError()));
    return {};
}

Status SafeFolder::write_new_file(const std::filesystem::path& name, std::string_view bytes) const {
    if (platform::holds_nul(name)) return platform::nul_path_error();
    // The folders on the way are held and cannot be swapped, so the path still leads here; a
    // new file is never made through a link that already holds the name.
    if (const int code = platform::write_new_file(path_ / name, bytes)) return platform::os_error(code);
    return {};
}

bool is_link_in_the_way_error(int code) { return code == static_cast<int>(kLinkInTheWay); }

// ---- StagedFile ----

struct StagedFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::filesystem::path folder;
    std::filesystem::path temp_name;
    bool published = false;

    std::wstring temp_path() const { return (folder / temp_name).wstring(); }
    void close() {
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    ~Handle() {
        close();
        if (!published && !temp_name.empty()) ::DeleteFileW(win32_path(temp_path()).c_str());
    }
};

StagedFile::StagedFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

Result<StagedFile> StagedFile::copy_of(RegularFileReader& source, const SafeFolder& folder, std::string_view temp_name,
                                       const ChunkSink& sink, bool sink_only) {
    if (platform::text_holds_nul(temp_name)) return platform::nul_path_error();
    if (int err = source.rewind()) return platform::os_error(err);
    HANDLE in = reinterpret_cast<HANDLE>(source.fd_);

    auto handle = std::make_unique<Handle>();
    handle->folder = folder.path();
    handle->temp_name = std::filesystem::path(std::u8string(temp_name.begin(), temp_name.end()));
    const std::wstring temp = handle->temp_path();
    // A plain new file: the source's read-only attribute is not carried over, so the copy is
    // always writable by its owner.
    auto create = [&] {
        return ::CreateFileW(win32_path(temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    handle->file = create();
    if (handle->file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
        // Only an interrupted run of this same item leaves a file of this name behind.
        ::DeleteFileW(win32_path(temp).c_str());
        handle->file = create();
    }
    if (handle->file == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        handle->temp_name.clear();  // nothing of ours to remove
        return platform::os_error(static_cast<int>(err));
    }

    std::vector<std::byte> buffer(256 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return platform::os_error(static_cast<int>(::GetLastError()));
        if (got == 0) break;
        sink(std::span<const std::byte>(buffer.data(), got));
        if (sink_only) continue;
        PEL_TRY_STATUS(write_all(handle->file, buffer.data(), got));
    }
    return StagedFile(std::move(handle));
}

std::filesystem::path StagedFile::temp_path() const { return handle_->folder / handle_->temp_name; }

Result<std::string> StagedFile::read_all() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_->file, &size)) return platform::os_error(static_cast<int>(::GetLastError()));
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(handle_->file, zero, nullptr, FILE_BEGIN))
        return platform::os_error(static_cast<int>(::GetLastError()));
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const size_t left = text.size() - done;
        DWORD got = 0;
        if (!::ReadFile(handle_->file, text.data() + done, left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left),
                        &got, nullptr))
            return platform::os_error(static_cast<int>(::GetLastError()));
        if (got == 0) break;
        done += got;
    }
    text.resize(done);
    return text;
}

Status StagedFile::replace_content(std::string_view bytes) {
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(handle_->file, zero, nullptr, FILE_BEGIN))
        return platform::os_error(static_cast<int>(::GetLastError()));
    PEL_TRY_STATUS(write_all(handle_->file, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
    if (!::SetEndOfFile(handle_->file)) return platform::os_error(static_cast<int>(::GetLastError()));
    return {};
}

Status StagedFile::flush() {
    if (!::FlushFileBuffers(handle_->file)) return platform::os_error(static_cast<int>(::GetLastError()));
    return {};
}

Status StagedFile::publish(const std::filesystem::path& name) {
    if (platform::holds_nul(name)) return platform::nul_path_error();
    // The file is open without sharing; it must be closed before it can be moved.
    handle_->close();
    const std::wstring destination = (handle_->folder / name).wstring();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken; WRITE_THROUGH
    // returns only once the new name is on disk.
    if (!::MoveFileExW(win32_path(handle_->temp_path()).c_str(), win32_path(destination).c_str(),
                       MOVEFILE_WRITE_THROUGH))
        return platform::os_error(static_cast<int>(::GetLastError()));
    handle_->published = true;
    return {};
}

}  // namespace pelmarin::platform
