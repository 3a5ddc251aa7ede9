#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/model.hpp"

namespace pelmarin {

// The first path in `folder` at which nothing exists: the name itself, else "{stem}-{n}.{ext}"
// (or "{stem}-{n}" without an extension) for n = 1, 2, ... It creates nothing, so the name is
// free only at the moment of its test.
std::filesystem::path unique_destination(const std::filesystem::path& folder, std::string_view file_name);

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
