#include "platform/real_path.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace pelmarin::platform {

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return ErrorChain::os(errno);
    std::filesystem::path out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace pelmarin::platform
