#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "config/model.hpp"

namespace pelmarin {

// Reads "config.toml" from the folder, or creates it there with the default configuration
// when it does not exist. The result is exactly what the file holds.
Result<AppConfig> load_or_create_config(const std::filesystem::path& folder);

// Writes the whole configuration to "config.toml" in its own app_data_dir.
Status save_config(const AppConfig& config);

// The written TOML form of the configuration.
Result<std::string> serialize_app_config(const AppConfig& config);

// A frontmatter map of string values; a later pair replaces an earlier one with the same key.
TomlTable frontmatter_table(const std::vector<std::pair<std::string, std::string>>& pairs);

// The configuration written when "config.toml" does not exist yet.
AppConfig default_app_config(const std::filesystem::path& app_data_dir);

}  // namespace pelmarin
