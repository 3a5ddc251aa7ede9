#include "platform/atomic_file.hpp"

#include <array>
#include <cstdio>
#include <string>

#include "platform/random.hpp"

namespace pelmarin::platform {

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
    std::array<std::byte, 6> random{};
    fill_random(random);
    std::string suffix;
    for (std::byte b : random) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(b));
        suffix += hex;
    }
    // Joined as paths, so that the name keeps the system's own encoding untouched.
    std::filesystem::path name(".");
    name += path.filename();
    name += "." + suffix + ".tmp";
    return path.parent_path() / name;
}

}  // namespace pelmarin::platform
