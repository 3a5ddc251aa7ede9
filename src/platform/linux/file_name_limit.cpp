/*
 * Measures file names in the unit the file system limits, which on Linux is bytes: "é" in UTF-8
 * counts as two.
 */
#include "platform/file_name_limit.hpp"

#include <unistd.h>

namespace pelmarin::platform {

std::size_t file_name_length(std::string_view name) { return name.size(); }

std::size_t max_file_name_length(const std::filesystem::path& folder) {
    constexpr std::size_t kUsualLimit = 255;
    // pathconf gives -1 both on failure and when there is no fixed limit; either way the usual 255
    // applies.
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : kUsualLimit;
}

}  // namespace pelmarin::platform
