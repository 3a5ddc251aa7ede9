#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace pelmarin::platform {

// Whether `path` lies in `folder` (or is the folder): the folder's components are a prefix of
// the path's, so /notes contains /notes/a.md but not /notes2/a.md. Purely lexical, with the
// letter case as the system's file names have it (ignored on Windows); a trailing separator on
// the folder is ignored.
bool path_contains(const std::filesystem::path& folder, const std::filesystem::path& path);

// What `path` names below `folder` when it is spelled as the folder followed by more components
// ("." and empty components left out, letter case as path_contains compares it): those
// components, empty when the path is the folder itself. None when the folder's spelling is no
// prefix of the path's, or when the rest holds "..": where such a path leads is for the system
// to say, not its text.
std::optional<std::filesystem::path> below_as_spelled(const std::filesystem::path& folder,
                                                      const std::filesystem::path& path);

// path.lexically_normal(), but with a verbatim or UNC root kept whole on Windows (there the
// library does not parse it as a root and would drop one of its backslashes).
std::filesystem::path normal_lexically(const std::filesystem::path& path);

// path.lexically_relative(base), but on Windows also for paths with a verbatim or UNC root (the
// library returns nothing for a path that has "C:" among its components).
std::filesystem::path relative_lexically(const std::filesystem::path& path, const std::filesystem::path& base);

// The absolute, lexically normal form of a path against the current folder (links not resolved).
std::filesystem::path absolute_lexical(const std::filesystem::path& path);

// Where the path really is, links resolved (platform::real_path); for a path that does not exist
// (yet), the real location of its nearest existing folder joined with the rest; failing even
// that, the absolute lexical form.
std::filesystem::path real_location(const std::filesystem::path& path);

// Whether the path lies in one of the folders (or is one), judged on the real locations of both
// sides: a link to a folder or out of it cannot hide that one lies in the other.
bool really_inside_any(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path);

}  // namespace pelmarin::platform
