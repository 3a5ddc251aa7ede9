#pragma once

#include <filesystem>
#include <optional>

namespace pelmarin::platform {

// The full path of the running program, or nothing when the system cannot tell it.
std::optional<std::filesystem::path> current_executable_path();

}  // namespace pelmarin::platform
