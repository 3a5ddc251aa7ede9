/*
 * Looks up environment variables and derives the per-user data folder from them, handing out
 * copies that later environment changes cannot alter.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace pelmarin::platform {

std::optional<std::string> get_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::filesystem::path> local_app_data_folder() {
    // An empty variable counts as unset, so an empty XDG_DATA_HOME falls through to HOME;
    // HOME=/home/u gives /home/u/.local/share.
    if (auto xdg = get_env("XDG_DATA_HOME"); xdg && !xdg->empty()) return std::filesystem::path(*xdg);
    if (auto home = get_env("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".local" / "share";
    return std::nullopt;
}

}  // namespace pelmarin::platform
