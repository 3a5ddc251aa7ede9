#pragma once

#include <filesystem>
#include <optional>

namespace pelmarin {

// The app-data directory when the command line names none: "PELMARIN_APP_DATA_DIR" as
// given, else the local application-data folder joined with "pelmarin", else "./pelmarin".
// Creates nothing.
std::filesystem::path default_app_data_dir();

// The user's local application-data folder, or nothing when the system cannot give it.
std::optional<std::filesystem::path> local_app_data_dir();

}  // namespace pelmarin
