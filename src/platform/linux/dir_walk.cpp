/*
 * Walks a folder tree depth first, one entry per call, with a stack of frames in place of
 * recursion. A folder is reported before its content and opened only on the following call, so
 * skip_folder can cancel the descent in between. To limit open descriptors, the outermost open
 * folder is read into memory and closed when the limit is reached. An error concerns one entry or
 * folder, and the next call goes on with what remains.
 */
#include "platform/dir_walk.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace pelmarin::platform {
namespace {

// An empty name means that reading the folder itself failed with this error; with a name, the
// error belongs to that entry's metadata lookup.
struct Pending {
    std::string name;
    FileKind kind = FileKind::Other;
    int error = 0;  // a failure met while the folder was read ahead
};

// A null handle means that entries come from buffered, starting at pos.
struct Frame {
    std::filesystem::path dir;
    DIR* handle = nullptr;          // open while entries are read straight from the folder
    std::vector<Pending> buffered;  // the rest of the folder once it had to be closed early
    size_t pos = 0;
};

ErrorChain folder_error(int code, const std::filesystem::path& dir) {
    return platform::os_error(code).context("failed to read directory " + path_to_text(dir));
}

ErrorChain entry_error(int code, const std::filesystem::path& path) {
    return platform::os_error(code).context("failed to read metadata of " + path_to_text(path));
}

FileKind kind_from_mode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISLNK(mode)) return FileKind::Symlink;
    return FileKind::Other;
}

// The kind of an entry read from an open folder, without following a link.
// Returns 0 or the errno of the metadata lookup.
int entry_kind(DIR* handle, const dirent* ent, FileKind& kind) {
    switch (ent->d_type) {
        case DT_REG: kind = FileKind::Regular; return 0;
        case DT_DIR: kind = FileKind::Directory; return 0;
        case DT_LNK: kind = FileKind::Symlink; return 0;
        // Some file systems do not fill in the type, so only these entries cost a metadata lookup.
        case DT_UNKNOWN: break;
        default: kind = FileKind::Other; return 0;
    }
    struct stat st {};
    if (::fstatat(::dirfd(handle), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    kind = kind_from_mode(st.st_mode);
    return 0;
}

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

struct DirWalk::Impl {
    std::filesystem::path start;
    std::vector<Frame> frames;
    std::optional<std::filesystem::path> descend_next;  // a folder just reported, entered on the next call
    bool started = false;

    ~Impl() {
        for (auto& f : frames)
            if (f.handle) ::closedir(f.handle);
    }

    int open_count() const {
        int n = 0;
        for (const auto& f : frames) n += f.handle ? 1 : 0;
        return n;
    }

    // Reads the rest of the oldest open folder into memory and closes it.
    void buffer_oldest() {
        // Frames run from the outermost folder inwards, so the first open one is needed again
        // last. With a limit of 3 and a, a/b and a/b/c open, entering a/b/c/d buffers the rest of
        // a.
        for (auto& f : frames) {
            if (!f.handle) continue;
            std::vector<Pending> rest;
            for (;;) {
                // A null from readdir means either the end or a failure, and only an errno cleared
                // beforehand tells them apart.
                errno = 0;
                const dirent* ent = ::readdir(f.handle);
                if (!ent) {
                    if (errno != 0) rest.push_back(Pending{{}, FileKind::Other, errno});
                    break;
                }
                if (is_dot_or_dotdot(ent->d_name)) continue;
                Pending p;
                p.name = ent->d_name;
                p.error = entry_kind(f.handle, ent, p.kind);
                rest.push_back(std::move(p));
            }
            ::closedir(f.handle);
            f.handle = nullptr;
            f.buffered = std::move(rest);
            f.pos = 0;
            return;
        }
    }

    // Opens a folder as a new frame. The start folder may be a link; folders below it must not be.
    Status push(const std::filesystem::path& dir, bool is_start) {
        // Done before the open, so that the new folder takes the place just freed.
        if (open_count() >= kMaxOpenFolders) buffer_oldest();
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        // A folder replaced by a link after it was reported fails to open instead of leading the
        // walk elsewhere.
        if (!is_start) flags |= O_NOFOLLOW;
        const int fd = ::open(dir.c_str(), flags);
        if (fd < 0) return folder_error(errno, dir);
        DIR* handle = ::fdopendir(fd);
        if (!handle) {
            // Saved first because close may change errno.
            const int code = errno;
            ::close(fd);
            return folder_error(code, dir);
        }
        // The DIR now owns fd, and closedir closes both.
        frames.push_back(Frame{dir, handle, {}, 0});
        return {};
    }

    void pop() {
        if (frames.back().handle) ::closedir(frames.back().handle);
        frames.pop_back();
    }

    Result<std::optional<WalkEntry>> next() {
        if (!started) {
            // Set before the push, so a start folder that cannot be opened gives one error and
            // then the end of the walk.
            started = true;
            PEL_TRY_STATUS(push(start, true));
        }
        if (descend_next) {
            auto dir = std::move(*descend_next);
            descend_next.reset();
            PEL_TRY_STATUS(push(dir, false));
        }
        while (!frames.empty()) {
            // This reference dies with pop, which is why the folder's path is copied before the
            // frame is dropped.
            Frame& f = frames.back();
            Pending p;
            if (f.handle) {
                errno = 0;
                const dirent* ent = ::readdir(f.handle);
                if (!ent) {
                    const int code = errno;
                    const auto dir = f.dir;
                    pop();
                    if (code != 0) return folder_error(code, dir);
                    continue;
                }
                if (is_dot_or_dotdot(ent->d_name)) continue;
                p.name = ent->d_name;
                p.error = entry_kind(f.handle, ent, p.kind);
            } else {
                if (f.pos >= f.buffered.size()) {
                    pop();
                    continue;
                }
                p = std::move(f.buffered[f.pos++]);
                // The failure marker is the last buffered item, so the next call finds the buffer
                // used up and drops the frame.
                if (p.name.empty()) {
                    const auto dir = f.dir;
                    return folder_error(p.error, dir);
                }
            }
            auto path = f.dir / p.name;
            if (p.error != 0) return entry_error(p.error, path);
            // An entry whose lookup failed has already returned above and is never entered.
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

// Matters only right after next has reported a folder; at other times there is no descent to
// cancel.
void DirWalk::skip_folder() { impl_->descend_next.reset(); }

int DirWalk::open_folders() const { return impl_->open_count(); }

}  // namespace pelmarin::platform
