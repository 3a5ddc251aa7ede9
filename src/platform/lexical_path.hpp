#pragma once

#include <filesystem>

namespace pelmarin::platform {

// The path without "." components and without the empty components that doubled or trailing
// separators leave ("a//b/./c/" -> "a/b/c"). ".." stays: removing it without asking the file
// system would be wrong wherever the component before it is a symbolic link. A path left with
// nothing is ".". On Windows every separator becomes "\", and a verbatim or UNC root stays whole.
std::filesystem::path without_dot_components(const std::filesystem::path& path);

// The path made absolute against the current folder (platform::make_absolute), then without "."
// and empty components. Nothing is resolved on disk: links stay links, and the path need not exist.
std::filesystem::path absolute_lexically(const std::filesystem::path& path);

}  // namespace pelmarin::platform
