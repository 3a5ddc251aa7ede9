/*
 * Reads the running program's path from the /proc/self/exe link, passing a failed read on as the
 * OS error.
 */
#include "platform/current_program.hpp"

#include <cerrno>
#include <system_error>

#include "platform/os_error.hpp"

namespace pelmarin::platform {

Result<std::filesystem::path> current_program_path() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return platform::os_error(ec.value());
    return path;
}

}  // namespace pelmarin::platform
