#pragma once

#include <filesystem>

namespace pelmarin {

// Whether `path` lies in `folder` (or is the folder): the folder's components are a prefix of
// the path's, so /notes contains /notes/a.md but not /notes2/a.md. Purely lexical, with the
// letter case as the system's file names have it (ignored on Windows); a trailing separator on
// the folder is ignored.
bool path_contains(const std::filesystem::path& folder, const std::filesystem::path& path);

// path.lexically_normal(), but with a verbatim or UNC root kept whole on Windows (there the
// library does not parse it as a root and would drop one of its backslashes).
std::filesystem::path normal_lexically(const std::filesystem::path& path);

// path.lexically_relative(base), but on Windows also for paths with a verbatim or UNC root (the
// library returns nothing for a path that has "C:" among its components).
std::filesystem::path relative_lexically(const std::filesystem::path& path, const std::filesystem::path& base);

// The absolute, lexically normal form of a path against the current folder (links not resolved).
std::filesystem::path absolute_lexical(const std::filesystem::path& path);

}  // namespace pelmarin
