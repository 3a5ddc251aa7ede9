#pragma once

#include <filesystem>

namespace pelmarin {

// Whether `path` lies in `folder` (or is the folder): the folder's components are a prefix of
// the path's, so /notes contains /notes/a.md but not /notes2/a.md. Purely lexical, with the
// letter case as the system's file names have it (ignored on Windows); a trailing separator on
// the folder is ignored.
bool path_contains(const std::filesystem::path& folder, const std::filesystem::path& path);

// The absolute, lexically normal form of a path against the current folder (links not resolved).
std::filesystem::path absolute_lexical(const std::filesystem::path& path);

}  // namespace pelmarin
