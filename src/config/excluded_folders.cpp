/*
 * Tells from the configuration which folders imports must stay out of and which target holds a
 * folder, passing over targets that are archived or lack an absolute root.
 */
#include "config/excluded_folders.hpp"

#include "config/targets.hpp"
#include "platform/path_contains.hpp"

namespace pelmarin {

std::vector<std::filesystem::path> import_excluded_folders(const AppConfig& config) {
    std::vector<std::filesystem::path> folders;
    for (const Target& target : config.targets)
        if (target.is_active() && has_absolute_root(target)) folders.push_back(target.root_path);
    if (!config.app_data_dir.empty()) folders.push_back(config.app_data_dir);
    return folders;
}

std::optional<Target> target_holding(const AppConfig& config, const std::filesystem::path& folder) {
    for (const Target& target : config.targets) {
        // Roots are tested one by one in list order, so with nested roots the earlier entry wins,
        // not the deeper.
        if (target.is_active() && has_absolute_root(target) && platform::really_inside_any({target.root_path}, folder))
            return target;
    }
    return std::nullopt;
}

}  // namespace pelmarin
