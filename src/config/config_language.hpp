#pragma once

#include <filesystem>
#include <string>

#include "config/model.hpp"

namespace pelmarin {

// The message language of the configuration: its [import] language, else "en".
std::string config_language(const AppConfig& config);

// The message language of the configuration in the folder, creating "config.toml" with
// defaults when it is missing. A configuration that cannot be read gives "en": a wrong
// language is better than refusing a command that does not need the configuration otherwise.
std::string language_of_app_data_dir(const std::filesystem::path& app_data_dir);

}  // namespace pelmarin
