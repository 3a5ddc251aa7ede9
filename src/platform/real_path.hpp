#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace pelmarin::platform {

// The absolute path of what `path` names with every link on the way followed (on Windows, the
// final path of an open handle). Nothing there, or a dangling link, fails with the OS error.
Result<std::filesystem::path> real_path(const std::filesystem::path& path);

}  // namespace pelmarin::platform
