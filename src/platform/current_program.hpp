#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace pelmarin::platform {

// The full path of the running program's file. Failures are the system's error.
Result<std::filesystem::path> current_program_path();

}  // namespace pelmarin::platform
