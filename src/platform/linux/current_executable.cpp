/*
 * Finds the running program through the /proc/self/exe link, giving nothing when it cannot be
 * read.
 */
#include "platform/current_executable.hpp"

#include <system_error>

namespace pelmarin::platform {

std::optional<std::filesystem::path> current_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

}  // namespace pelmarin::platform
