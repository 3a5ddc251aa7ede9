#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/model.hpp"

namespace pelmarin {

// Whether the file system holds `destination`, a path in the folder `root` or below it, under
// exactly the path it spells, so that the stored text names the file on disk again: the path
// holds no NUL character, the system takes it whole (platform::path_length_within_limit), and
// none of its components below `root` is one that ordinary paths change (on Windows a trailing
// dot or space, or a device name). Otherwise fails with "invalid destination path: {}" (the path,
// its control characters escaped). It looks at nothing on disk.
Status check_destination(const std::filesystem::path& root, const std::filesystem::path& destination);

// `folder` joined with `file_name`, which must be one plain component: on Windows a name that
// carries a drive ("x:y.md" names a file relative to drive X's current folder, wherever that
// is), a root or a character no Windows name holds (platform::usable_listed_name) would not be
// joined below `folder` at all. Such a name fails with "invalid destination path: {}".
Result<std::filesystem::path> join_file_name(const std::filesystem::path& folder, std::string_view file_name);

// The first path in `folder` at which nothing exists: the name itself, else "{stem}-{n}.{ext}"
// (or "{stem}-{n}" without an extension) for n = 1, 2, ... It creates nothing, so the name is
// free only at the moment of its test. Every candidate must pass check_destination, and the
// search gives up after 10,000 candidates with "no free name for {} after 10000 tries".
Result<std::filesystem::path> unique_destination(const std::filesystem::path& folder, std::string_view file_name);

// The folder a file of `target` is stored in: the item's own subfolder when it has one, else the
// rendered template subfolder when not blank, else the target's default subfolder when not blank,
// else the target's root. A subfolder that is absolute, carries a root or drive, climbs with
// "..", or would lead out of the root fails with "subfolder escapes target root: {}".
Result<std::filesystem::path> destination_folder(const Target& target,
                                                 const std::optional<std::string>& import_subfolder,
                                                 const std::optional<std::string>& rendered_subfolder);

// Whether `path` lies inside `root`, comparing whole components of both after removing "." and
// resolving ".." lexically.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The text with every byte equal to `from` replaced by `to`.
std::string replace_byte(std::string_view text, char from, char to);

}  // namespace pelmarin
