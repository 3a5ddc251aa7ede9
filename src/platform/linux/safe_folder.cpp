#include "platform/safe_folder.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/linux/stat_info.hpp"
#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/safe_folder_descent.hpp"

namespace pelmarin::platform {
namespace {

// A link in the way is reported as ELOOP, the error the system itself gives for a link that
// O_NOFOLLOW refuses.
constexpr int kLinkInTheWay = ELOOP;

int retry_open_at(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dir, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Why `name` in `dir` could not be opened as a folder: a link (or anything else that is no
// folder) in the way, or the error itself.
int classify_not_a_folder(int dir, const char* name, int err) {
    if (err != ENOTDIR && err != ELOOP) return err;
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return kLinkInTheWay;
    return ENOTDIR;
}

Status write_all(int fd, const std::byte* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return platform::os_error(errno);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

// ---- SafeFolder ----

// Which folder an entry is: its device and number, and when it was made where the file system
// keeps that. A folder removed while held keeps its number, which a new folder of the same path
// may be given; the time it was made tells the two apart.
struct FolderIdentity {
    std::uint32_t dev_major = 0;
    std::uint32_t dev_minor = 0;
    std::uint64_t ino = 0;
    bool has_birth = false;
    std::int64_t birth_sec = 0;
    std::uint32_t birth_nsec = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// The identity of the folder `name` in `dir` (statx flags as given): 0 or the OS error code.
int identify_folder(int dir, const char* name, int flags, FolderIdentity& out) {
    struct statx sx {};
    if (::statx(dir, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) return errno;
    if (!S_ISDIR(sx.stx_mode)) return ENOTDIR;
    out = FolderIdentity{};
    out.dev_major = sx.stx_dev_major;
    out.dev_minor = sx.stx_dev_minor;
    out.ino = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME) {
        out.has_birth = true;
        out.birth_sec = sx.stx_btime.tv_sec;
        out.birth_nsec = sx.stx_btime.tv_nsec;
    }
    return 0;
}

struct SafeFolder::Handle {
    int fd = -1;  // the folder itself
    // What still_reached compares: the start folder as its path names it, and each folder below
    // it as the folder above (held open) names it.
    struct Step {
        int parent = -1;
        std::string name;
        FolderIdentity identity;
    };
    std::string start;
    FolderIdentity start_identity;
    std::vector<Step> steps;

    ~Handle() {
        for (const Step& step : steps) ::close(step.parent);
        if (fd >= 0) ::close(fd);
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
        std::error_code ec;
        std::filesystem::create_directories(start, ec);
        if (ec) return platform::os_error(ec.value());
    }
    auto handle = std::make_shared<Handle>();
    handle->start = start.empty() ? std::string(".") : start.string();
    handle->fd = retry_open_at(AT_FDCWD, handle->start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle->fd < 0) return platform::os_error(errno);
    if (int err = identify_folder(handle->fd, "", AT_EMPTY_PATH, handle->start_identity)) return platform::os_error(err);

    std::filesystem::path path = start;
    PEL_TRY_STATUS(descend_below(below, path, kLinkInTheWay, [&](const std::filesystem::path& part) -> Status {
        const std::string name = part.string();
        int next = retry_open_at(handle->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(handle->fd, name.c_str(), 0777) == 0) {
                // The new folder's entry must outlast a power loss as long as the file stored in it.
                (void)::fsync(handle->fd);
            } else if (errno != EEXIST) {
                return platform::os_error(errno);
            }
            next = retry_open_at(handle->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) return platform::os_error(classify_not_a_folder(handle->fd, name.c_str(), errno));
        FolderIdentity reached;
        if (int err = identify_folder(next, "", AT_EMPTY_PATH, reached)) {
            ::close(next);
            return platform::os_error(err);
        }
        handle->steps.push_back({handle->fd, name, reached});
        handle->fd = next;
        return {};
    }));
    return SafeFolder(std::move(handle), std::move(path));
}

bool SafeFolder::still_reached() const {
    const Handle& h = *handle_;
    const FolderIdentity& self = h.steps.empty() ? h.start_identity : h.steps.back().identity;
    struct stat st {};
    // Without the time it was made, only the held folder itself tells whether it was removed.
    if (!self.has_birth && (::fstat(h.fd, &st) != 0 || st.st_nlink == 0)) return false;
    FolderIdentity now;
    if (identify_folder(AT_FDCWD, h.start.c_str(), 0, now) != 0 || !(now == h.start_identity)) return false;
    for (const Handle::Step& step : h.steps) {
        if (identify_folder(step.parent, step.name.c_str(), AT_SYMLINK_NOFOLLOW, now) != 0 || !(now == step.identity))
            return false;
    }
    return true;
}

Result<FileInfo> SafeFolder::entry_info(const std::filesystem::path& name) const {
    if (platform::holds_nul(name)) return platform::nul_path_error();
    const std::string entry = name.string();
    struct stat st {};
    if (::fstatat(handle_->fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return platform::os_error(errno);
    return info_from_stat(st);
}

Status SafeFolder::remove_file(const std::filesystem::path& name) const {
    if (platform::holds_nul(name)) return platform::nul_path_error();
    const std::string entry = name.string();
    struct stat st {};
    if (::fstatat(handle_->fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return platform::os_error(errno);
    if (S_ISLNK(st.st_mode)) return platform::os_error(kLinkInTheWay);
    if (S_ISDIR(st.st_mode)) return platform::os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return platform::os_error(EINVAL);
    // unlinkat never follows a link in its last component, so even an entry swapped for a
    // link since the test above only loses that link.
    if (::unlinkat(handle_->fd, entry.c_str(), 0) != 0) return platform::os_error(errno);
    return {};
}

Status SafeFolder::write_new_file(const std::filesystem::path& name, std::string_view bytes) const {
    if (platform::holds_nul(name)) return platform::nul_path_error();
    const std::string entry = name.string();
    // O_EXCL never follows a link in the last component: a link there is a taken name.
    const int fd = retry_open_at(handle_->fd, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return platform::os_error(errno);
    Status written = write_all(fd, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    if (::close(fd) != 0 && written && errno != EINTR) written = platform::os_error(errno);
    if (!written) (void)::unlinkat(handle_->fd, entry.c_str(), 0);
    return written;
}

bool is_link_in_the_way_error(int code) { return code == kLinkInTheWay; }

// ---- StagedFile ----

struct StagedFile::Handle {
    std::shared_ptr<const SafeFolder::Handle> held;  // keeps `folder` open
    int folder = -1;
    int file = -1;
    std::string temp_name;
    std::filesystem::path folder_path;
    bool published = false;

    ~Handle() {
        if (file >= 0) ::close(file);
        if (!published && folder >= 0 && !temp_name.empty()) (void)::unlinkat(folder, temp_name.c_str(), 0);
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

    auto handle = std::make_unique<Handle>();
    handle->held = folder.handle_;
    handle->folder = folder.handle_->fd;
    handle->folder_path = folder.path();
    const std::string temp(temp_name);
    const mode_t mode = (static_cast<mode_t>(source.mode_) & 0777) | S_IRUSR | S_IWUSR;
    const int create_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    handle->file = retry_open_at(handle->folder, temp.c_str(), create_flags, mode);
    if (handle->file < 0 && errno == EEXIST) {
        // Only an interrupted run of this same item leaves a file of this name behind.
        (void)::unlinkat(handle->folder, temp.c_str(), 0);
        handle->file = retry_open_at(handle->folder, temp.c_str(), create_flags, mode);
    }
    if (handle->file < 0) return platform::os_error(errno);
    handle->temp_name = temp;  // from here on, the handle removes the file unless it is published

    constexpr size_t kChunk = 256 * 1024;
    // Large copies start their write-back every few MiB, so that the flush before publishing
    // waits for the last part only instead of the whole file.
    constexpr off_t kWriteBackWindow = 8 * 1024 * 1024;
    std::vector<std::byte> buffer(kChunk);
    off_t written = 0;
    off_t started = 0;
    for (;;) {
        size_t n = 0;
        if (int err = source.read(buffer, n)) return platform::os_error(err);
        if (n == 0) break;
        sink(std::span<const std::byte>(buffer.data(), n));
        if (sink_only) continue;
        PEL_TRY_STATUS(write_all(handle->file, buffer.data(), n));
        written += static_cast<off_t>(n);
        if (written - started >= kWriteBackWindow) {
            (void)::sync_file_range(handle->file, started, written - started, SYNC_FILE_RANGE_WRITE);
            started = written;
        }
    }
    return StagedFile(std::move(handle));
}

std::filesystem::path StagedFile::temp_path() const { return handle_->folder_path / handle_->temp_name; }

Result<std::string> StagedFile::read_all() const {
    struct stat st {};
    if (::fstat(handle_->file, &st) != 0) return platform::os_error(errno);
    // The descriptor was opened for writing only; the bytes are read through a second one.
    const int fd = retry_open_at(handle_->folder, handle_->temp_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return platform::os_error(errno);
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    int err = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (err != 0) return platform::os_error(err);
    text.resize(done);
    return text;
}

Status StagedFile::replace_content(std::string_view bytes) {
    if (::ftruncate(handle_->file, 0) != 0) return platform::os_error(errno);
    if (::lseek(handle_->file, 0, SEEK_SET) < 0) return platform::os_error(errno);
    return write_all(handle_->file, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

Status StagedFile::flush() {
    if (::fdatasync(handle_->file) != 0) return platform::os_error(errno);
    return {};
}

Status StagedFile::publish(const std::filesystem::path& name) {
    if (platform::holds_nul(name)) return platform::nul_path_error();
    const std::string final_name = name.string();
    const char* temp = handle_->temp_name.c_str();
    if (::renameat2(handle_->folder, temp, handle_->folder, final_name.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return platform::os_error(err);
        // File systems without an exclusive rename: a hard link never replaces either.
        if (::linkat(handle_->folder, temp, handle_->folder, final_name.c_str(), 0) != 0) return platform::os_error(errno);
        (void)::unlinkat(handle_->folder, temp, 0);
    }
    handle_->published = true;
    ::close(handle_->file);
    handle_->file = -1;
    // The new name must be on disk before anything that records it is; a name that cannot be
    // made durable is taken back, since its import fails.
    if (::fsync(handle_->folder) != 0) {
        const int err = errno;
        (void)::unlinkat(handle_->folder, final_name.c_str(), 0);
        return platform::os_error(err);
    }
    return {};
}

}  // namespace pelmarin::platform
