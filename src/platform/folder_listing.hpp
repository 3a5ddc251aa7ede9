#pragma once

#include <filesystem>
#include <memory>

#include "platform/file_info.hpp"

namespace pelmarin::platform {

// The OS side of DirWalk: the entries of one folder, read straight from the open folder until
// read_rest() reads what is left into memory and closes it. "." and ".." are never listed.
class FolderListing {
public:
    struct Step {
        enum class What { Entry, End, EntryFailed, FolderFailed };
        What what = What::End;
        std::filesystem::path name;  // the entry's name (Entry, EntryFailed)
        FileKind kind = FileKind::Other;
        int code = 0;  // the OS error (EntryFailed, FolderFailed)
    };

    FolderListing();
    ~FolderListing();
    FolderListing(FolderListing&&) noexcept;
    FolderListing& operator=(FolderListing&&) noexcept;

    // Opens the folder: 0 or the OS error. A link there is followed only with follow_link;
    // otherwise it, and anything but a folder, is refused.
    int open(const std::filesystem::path& dir, bool follow_link);

    // The next entry, the end, or a failure: one for an entry leaves the rest to be listed, one
    // for the folder ends the listing.
    Step next();

    // Reads the remaining entries (and a failure met on the way) into memory and closes the folder.
    void read_rest();

    bool is_open() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pelmarin::platform
