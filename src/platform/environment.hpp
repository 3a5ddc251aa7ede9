#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelmarin::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> get_env(const char* name);

// The user's local application-data folder, or nothing when it cannot be found.
std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace pelmarin::platform
