#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/model.hpp"
#include "platform/safe_folder.hpp"

namespace pelmarin {

// A stored copy reached from its target's root through real folders only: what is done to it
// happens in that folder, never in one a link leads to.
struct StoredFileRef {
    platform::SafeFolder folder;
    std::filesystem::path name;  // of the copy in `folder`
    platform::FileInfo info;     // as the look-up found it: which file it was, when it last changed
};

// What stands at a stored path, reached without following a link.
struct StoredFileLookup {
    std::optional<StoredFileRef> file;  // the regular file there; none when nothing is there
    bool through_link = false;          // a link stands on the way or at the end: nothing was reached
    bool not_a_file = false;            // a folder, FIFO, socket or device stands there: never read
};

// Looks for the regular file at `stored`, walking from the root of the target `target_id` (any
// status) when the path lies inside it, else from the path's own root, without following a
// link. Nothing there ("not found") gives no file; a link on the way or at the end gives
// through_link; anything else but a regular file gives not_a_file; other failures are the OS
// error. The path is walked as spelled, never with its ".." edited away.
Result<StoredFileLookup> look_up_stored_file(const AppConfig& config, std::string_view target_id,
                                             const std::filesystem::path& stored);

// The same, walking from `root` when the path lies inside it, else from the path's own root.
Result<StoredFileLookup> look_up_stored_file_from(const std::filesystem::path& root,
                                                  const std::filesystem::path& stored);

// The same, with a link on the way or at the end failing with "stored path leads through a link: {}"
// and anything but a regular file with "stored path is not a file: {}".
Result<std::optional<StoredFileRef>> locate_stored_file(const AppConfig& config, std::string_view target_id,
                                                        const std::filesystem::path& stored);

// Whether the file holds the content imported from a source of hash `source_sha256`: the same
// bytes, or for a note stamped with frontmatter (`stamped_note`), a block whose provenance
// names that hash.
Result<bool> holds_imported_content(const std::filesystem::path& file, const std::string& source_sha256,
                                    bool stamped_note);

}  // namespace pelmarin
