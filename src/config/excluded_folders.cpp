#include "config/excluded_folders.hpp"

#include "config/targets.hpp"

namespace pelmarin {

std::vector<std::filesystem::path> import_excluded_folders(const AppConfig& config) {
    std::vector<std::filesystem::path> folders;
    for (const Target& target : config.targets)
        if (target.is_active() && has_absolute_root(target)) folders.push_back(target.root_path);
    if (!config.app_data_dir.empty()) folders.push_back(config.app_data_dir);
    return folders;
}

}  // namespace pelmarin
