#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "common/result.hpp"
#include "platform/file_info.hpp"

namespace pelmarin::platform {

struct WalkEntry {
    std::filesystem::path path;  // the start path joined with the names below it
    FileKind kind = FileKind::Other;
    // The entry's name cannot stand as one component of a path here (usable_listed_name): its
    // path only shows the name, and its kind is Other, so the walk neither enters it nor gives it
    // as a file. Joined to its folder, such a name would name another file, perhaps outside.
    bool unusable_name = false;
};

// A depth-first walk below one folder in the order the file system lists entries (no sorting):
// a folder's own entry comes right before its contents. The start folder is followed when it is a
// link; links below it are reported as Symlink and never entered. At most kMaxOpenFolders folders
// are open at once; deeper down, the oldest open folder's remaining entries are read into memory.
class DirWalk {
public:
    static constexpr int kMaxOpenFolders = 10;

    explicit DirWalk(std::filesystem::path start);
    ~DirWalk();
    DirWalk(DirWalk&&) noexcept;
    DirWalk& operator=(DirWalk&&) noexcept;

    // The next entry, nothing at the end, or the failure for an entry or folder that could not be
    // read. A caller may keep calling after a failure: the walk goes on past what failed.
    Result<std::optional<WalkEntry>> next();

    // The folder that next() has just reported is not entered: the walk goes on past it.
    void skip_folder();

    // How many folders are open right now (for tests of the limit).
    int open_folders() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelmarin::platform
