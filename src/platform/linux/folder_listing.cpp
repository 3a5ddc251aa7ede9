/*
 * Lists a folder one entry at a time, with the kind of each entry and without following links.
 * After open, next reads straight from the folder handle. read_rest can drain what remains into
 * memory and close the handle early, after which next serves the buffered entries instead, so
 * callers see the same sequence either way. Failures travel as steps too, and a failed lookup of
 * one entry does not end the listing.
 */
#include "platform/folder_listing.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/nul_path.hpp"

namespace pelmarin::platform {
namespace {

// An empty name marks a failure of the folder read itself, since a real entry always has a name;
// otherwise the error belongs to the named entry.
struct Pending {
    std::string name;
    FileKind kind = FileKind::Other;
    int error = 0;  // a failure met while the folder was read ahead
};

FileKind kind_from_mode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISLNK(mode)) return FileKind::Symlink;
    return FileKind::Other;
}

// The kind of an entry read from an open folder, without following a link.
// Returns 0 or the errno of the metadata lookup.
int entry_kind(DIR* handle, const dirent* ent, FileKind& kind) {
    // The type usually comes with the entry and saves a system call. Some file systems report
    // DT_UNKNOWN, and only then is the metadata looked up.
    switch (ent->d_type) {
        case DT_REG: kind = FileKind::Regular; return 0;
        case DT_DIR: kind = FileKind::Directory; return 0;
        case DT_LNK: kind = FileKind::Symlink; return 0;
        case DT_UNKNOWN: break;
        default: kind = FileKind::Other; return 0;
    }
    struct stat st {};
    // Resolved relative to the open folder, so the lookup still works if the folder is renamed
    // meanwhile.
    if (::fstatat(::dirfd(handle), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    kind = kind_from_mode(st.st_mode);
    return 0;
}

bool is_dot_or_dotdot(const char* name) {
    // Matches exactly "." and ".."; names such as ".git" or "..." are kept.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

struct FolderListing::State {
    DIR* handle = nullptr;          // open while entries are read straight from the folder
    std::vector<Pending> buffered;  // the rest of the folder once it had to be closed early
    size_t pos = 0;

    ~State() {
        if (handle) ::closedir(handle);
    }
};

FolderListing::FolderListing() : state_(std::make_unique<State>()) {}
FolderListing::~FolderListing() = default;
FolderListing::FolderListing(FolderListing&&) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&&) noexcept = default;

int FolderListing::open(const std::filesystem::path& dir, bool follow_link) {
    if (platform::holds_nul(dir)) return platform::nul_path_error_code();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // With O_NOFOLLOW a link as the last part of the path makes the open fail; links in its parent
    // folders are still followed.
    if (!follow_link) flags |= O_NOFOLLOW;
    const int fd = ::open(dir.c_str(), flags);
    if (fd < 0) return errno;
    DIR* handle = ::fdopendir(fd);
    if (!handle) {
        // On success the DIR owns the descriptor and closedir closes it. On failure it is still
        // ours to close, and errno must be saved before that.
        const int code = errno;
        ::close(fd);
        return code;
    }
    state_->handle = handle;
    return 0;
}

FolderListing::Step FolderListing::next() {
    State& s = *state_;
    Step step;
    if (s.handle) {
        for (;;) {
            // readdir returns null both at the end and on failure. Only errno tells them apart, so
            // it must be zero before each call.
            errno = 0;
            const dirent* ent = ::readdir(s.handle);
            if (!ent) {
                if (errno != 0) {
                    step.what = Step::What::FolderFailed;
                    step.code = errno;
                }
                // At the end the step goes back as it was constructed; that is how a caller sees
                // that nothing is left.
                return step;
            }
            if (is_dot_or_dotdot(ent->d_name)) continue;
            step.name = ent->d_name;
            step.code = entry_kind(s.handle, ent, step.kind);
            // The name is set even when the lookup failed, so the caller can say which entry it
            // was.
            step.what = step.code != 0 ? Step::What::EntryFailed : Step::What::Entry;
            return step;
        }
    }
    // The handle is gone or was never opened; an empty or used-up buffer ends the listing.
    if (s.pos >= s.buffered.size()) return step;
    Pending p = std::move(s.buffered[s.pos++]);
    step.code = p.error;
    if (p.name.empty()) {
        step.what = Step::What::FolderFailed;
        return step;
    }
    step.name = std::move(p.name);
    step.kind = p.kind;
    step.what = p.error != 0 ? Step::What::EntryFailed : Step::What::Entry;
    return step;
}

// Continues from the handle's current position, so entries already handed out by next are not
// repeated. Does nothing when no handle is open, which makes a second call harmless.
void FolderListing::read_rest() {
    State& s = *state_;
    if (!s.handle) return;
    std::vector<Pending> rest;
    for (;;) {
        errno = 0;
        const dirent* ent = ::readdir(s.handle);
        if (!ent) {
            // Queued last, so next delivers the entries read before the failure first.
            if (errno != 0) rest.push_back(Pending{{}, FileKind::Other, errno});
            break;
        }
        if (is_dot_or_dotdot(ent->d_name)) continue;
        Pending p;
        p.name = ent->d_name;
        // The kind must be settled now, because the lookup needs the handle that is closed below.
        p.error = entry_kind(s.handle, ent, p.kind);
        rest.push_back(std::move(p));
    }
    ::closedir(s.handle);
    // Cleared so that next switches to the buffer and the destructor does not close the handle
    // twice.
    s.handle = nullptr;
    s.buffered = std::move(rest);
    s.pos = 0;
}

// False after read_rest even if buffered entries remain: it tells whether the folder handle is
// held, not whether the listing is finished.
bool FolderListing::is_open() const { return state_ && state_->handle != nullptr; }

}  // namespace pelmarin::platform
