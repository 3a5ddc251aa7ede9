#include "platform/current_program.hpp"

#include <cerrno>
#include <system_error>

namespace pelmarin::platform {

Result<std::filesystem::path> current_program_path() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ErrorChain::os(ec.value());
    return path;
}

}  // namespace pelmarin::platform
