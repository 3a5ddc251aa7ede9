#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace pelmarin::platform {

// Where an existing path really is: absolute, with every link on the way, the last component's
// too, resolved. On Windows it is the final path of an open handle (a drive letter or a UNC
// share, without the verbatim prefix the system gives it). Fails with the OS error when the path
// cannot be reached.
Result<std::filesystem::path> real_path(const std::filesystem::path& path);

}  // namespace pelmarin::platform
