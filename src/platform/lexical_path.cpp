#include "platform/lexical_path.hpp"

#include "platform/paths.hpp"

namespace pelmarin::platform {

std::filesystem::path without_dot_components(const std::filesystem::path& path) {
    // The root is taken whole: a verbatim or UNC root broken into components would lose a
    // backslash on Windows.
    auto [out, relative] = platform::split_root(path);
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        out /= part;
    }
    if (out.empty() && !path.empty()) return ".";
    // The components are joined with "\" on Windows; a root typed as "C:/" would keep its "/"
    // without this (a no-op on Linux).
    return out.make_preferred();
}

std::filesystem::path absolute_lexically(const std::filesystem::path& path) {
    return without_dot_components(platform::make_absolute(path));
}

}  // namespace pelmarin::platform
