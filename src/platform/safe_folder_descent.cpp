/*
 * Checks and steps into one component at a time, so for "a/../b" the step for "a" runs before the
 * refusal.
 */
#include "platform/safe_folder_descent.hpp"

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {

Status descend_below(const std::filesystem::path& below, std::filesystem::path& path, int link_in_the_way,
                     const std::function<Status(const std::filesystem::path& name)>& step) {
    for (const auto& part : below) {
        // "a/b/" ends in an empty component.
        if (part.empty() || part == ".") continue;
        if (part == "..") return platform::os_error(link_in_the_way);
        if (platform::holds_nul(part)) return platform::nul_path_error();
        // Joined first, so when the step fails `path` already ends in that component.
        path /= part;
        PEL_TRY_STATUS(step(part));
    }
    return {};
}

}  // namespace pelmarin::platform
