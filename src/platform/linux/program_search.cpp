/*
 * Tries the folders of PATH from left to right and returns the first candidate that is a regular
 * file and passes the execute check.
 */
#include "platform/linux/program_search.hpp"

#include <unistd.h>

#include <string>

#include "platform/environment.hpp"

namespace pelmarin::platform::linux_impl {

std::optional<std::filesystem::path> find_on_path(std::string_view program) {
    const std::optional<std::string> path = get_env("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        const std::filesystem::path candidate =
            std::filesystem::path(folder.empty() ? "." : std::string(folder)) / std::string(program);
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        // Tested after the candidate, so the last folder, which no colon follows, is searched too.
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace pelmarin::platform::linux_impl
