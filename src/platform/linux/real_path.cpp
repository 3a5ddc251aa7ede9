/*
 * Resolves an existing path to an absolute one without symbolic links; a NUL is refused first
 * because the C call would stop reading there.
 */
#include "platform/real_path.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error();
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return platform::os_error(errno);
    return std::filesystem::path(resolved.get());
}

}  // namespace pelmarin::platform
