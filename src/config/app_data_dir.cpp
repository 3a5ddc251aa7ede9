#include "config/app_data_dir.hpp"

#include "platform/environment.hpp"

namespace pelmarin {

std::filesystem::path default_app_data_dir() {
    // Taken verbatim, not even trimmed: an empty value deliberately means the current folder.
    if (auto dir = platform::get_env("PELMARIN_APP_DATA_DIR")) return std::filesystem::path(*dir);
    if (auto base = local_app_data_dir()) return *base / "pelmarin";
    return std::filesystem::path(".") / "pelmarin";
}

std::optional<std::filesystem::path> local_app_data_dir() { return platform::local_app_data_folder(); }

}  // namespace pelmarin
