#include "platform/real_path.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace pelmarin::platform {

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return ErrorChain::os(errno);
    return std::filesystem::path(resolved.get());
}

}  // namespace pelmarin::platform
