/*
 * Finds the message language; the lookup by folder loads the configuration first and passes it to
 * the lookup that works on a loaded one.
 */
#include "config/config_language.hpp"

#include "config/config_file.hpp"

namespace pelmarin {

std::string config_language(const AppConfig& config) { return config.import.language.value_or("en"); }

std::string language_of_app_data_dir(const std::filesystem::path& app_data_dir) {
    Result<AppConfig> config = load_or_create_config(app_data_dir);
    return config ? config_language(*config) : std::string("en");
}

}  // namespace pelmarin
