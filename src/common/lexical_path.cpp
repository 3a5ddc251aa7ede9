#include "common/lexical_path.hpp"

#include <system_error>

namespace pelmarin {

std::filesystem::path without_dot_components(const std::filesystem::path& path) {
    std::filesystem::path out = path.root_path();
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        out /= part;
    }
    if (out.empty() && !path.empty()) return ".";
    return out;
}

std::filesystem::path absolute_lexically(const std::filesystem::path& path) {
    // std::filesystem::absolute only prefixes the current folder (it resolves nothing). An empty
    // path means the current folder wherever a path is configured. Without a current folder (it
    // was removed) the path stays as given.
    std::error_code ec;
    auto absolute = path.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(path, ec);
    if (ec) return without_dot_components(path);
    return without_dot_components(absolute);
}

}  // namespace pelmarin
