#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace pelmarin::platform {

// Replaces the file's whole content so that readers see either the old or the new text,
// never a mix or a truncated file: the bytes go to a temporary file in the same folder,
// are flushed to disk, and that file is renamed over the old one. An existing file keeps
// its permission bits; when the path is a symbolic link, the file it points to is replaced
// and the link stays. Failures are the system's error; the old file is then untouched.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Makes the file at `path` holding `bytes` only when nothing stands there: the bytes go to a
// temporary file in the same folder and are flushed, and that file is moved to its name by a
// move that never replaces anything. When the name was taken meanwhile (an editor that saves by
// renaming its new text into place), the move fails with the error for which
// is_already_exists_error holds and what stands there is left as it is.
Status create_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The hidden, randomly named file beside `path` that write_file_atomically fills before the rename.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

}  // namespace pelmarin::platform
