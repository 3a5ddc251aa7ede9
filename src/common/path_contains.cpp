/*
 * Decides whether one path lies in another, by comparing components as written or after resolving
 * links. The strict check turns both sides into real locations first, so a link cannot make a path
 * look inside or outside a folder. A path that cannot be resolved whole is resolved through its
 * nearest ancestor that can be.
 */
#include "common/path_contains.hpp"

#include <system_error>

#include "platform/paths.hpp"
#include "platform/real_path.hpp"

namespace pelmarin {

bool path_contains(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        // "a/b/" iterates as a, b, "": the empty last element is no component.
        if (f->empty() && std::next(f) == folder.end()) break;
        if (p == path.end() || !platform::same_path_component(*f, *p)) return false;
    }
    return true;
}

std::filesystem::path absolute_lexical(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

// If only /a/link resolves, to /b, then /a/link/new/x.md gives /b/new/x.md: the loop climbs one
// parent at a time and collects the unresolved names in `below`.
std::filesystem::path real_location(const std::filesystem::path& path) {
    if (auto real = platform::real_path(path); real.ok()) return std::move(real).value();
    const auto absolute = absolute_lexical(path);
    std::filesystem::path below;
    for (auto at = absolute; at.has_relative_path();) {
        // A trailing separator gives an empty file name, which is no component.
        if (!at.filename().empty()) below = below.empty() ? at.filename() : at.filename() / below;
        at = at.parent_path();
        if (auto real = platform::real_path(at); real.ok()) return (*real / below).lexically_normal();
    }
    return absolute;
}

bool really_inside_any(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path) {
    if (folders.empty()) return false;
    const auto real = real_location(path);
    for (const auto& folder : folders)
        if (path_contains(real_location(folder), real)) return true;
    return false;
}

}  // namespace pelmarin
