#include "platform/path_contains.hpp"

#include "platform/lexical_path.hpp"
#include "platform/paths.hpp"
#include "platform/real_path.hpp"

namespace pelmarin::platform {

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

std::optional<std::filesystem::path> below_as_spelled(const std::filesystem::path& folder,
                                                      const std::filesystem::path& path) {
    const auto spelled_folder = platform::without_dot_components(folder);
    const auto spelled_path = platform::without_dot_components(path);
    if (!path_contains(spelled_folder, spelled_path)) return std::nullopt;
    auto rest = spelled_path.begin();
    for (auto f = spelled_folder.begin(); f != spelled_folder.end(); ++f, ++rest) {}
    std::filesystem::path below;
    for (; rest != spelled_path.end(); ++rest) {
        if (rest->empty() || *rest == ".") continue;
        if (*rest == "..") return std::nullopt;
        below /= *rest;
    }
    return below;
}

std::filesystem::path normal_lexically(const std::filesystem::path& path) {
    auto [root, relative] = platform::split_root(path);
    if (root.native() == path.root_path().native()) return path.lexically_normal();
    // A root the library does not parse would lose a backslash in lexically_normal().
    auto normal = relative.lexically_normal();
    if (normal.empty() || normal == ".") return root.make_preferred();
    return (root / normal).make_preferred();
}

std::filesystem::path relative_lexically(const std::filesystem::path& path, const std::filesystem::path& base) {
    auto [root, relative] = platform::split_root(path);
    auto [base_root, base_relative] = platform::split_root(base);
    if (root.native() == path.root_path().native() && base_root.native() == base.root_path().native())
        return path.lexically_relative(base);
    // Roots the library does not parse are compared whole; given the whole paths, it would give up
    // on the "C:" among their components.
    const auto trimmed = [](std::filesystem::path root) {
        root.make_preferred();
        auto text = root.native();
        while (!text.empty() && text.back() == std::filesystem::path::preferred_separator) text.pop_back();
        return std::filesystem::path(text);
    };
    if (!platform::same_path_component(trimmed(root), trimmed(base_root))) return {};
    return relative.lexically_relative(base_relative);
}

std::filesystem::path absolute_lexical(const std::filesystem::path& path) {
    if (path.empty()) return path;
    return normal_lexically(platform::make_absolute(path));
}

std::filesystem::path real_location(const std::filesystem::path& path) {
    if (auto real = platform::real_path(path); real.ok()) return std::move(real).value();
    // The nearest existing folder is resolved by the system, ".." included: a ".." after a link
    // leads to the parent of the link's target, not to the folder the text names. Only what lies
    // below that folder, where nothing exists and so no link can stand, is taken by its text.
    const auto absolute = platform::absolute_lexically(path);
    std::filesystem::path below;
    for (auto at = absolute; at.has_relative_path();) {
        if (!at.filename().empty()) below = below.empty() ? at.filename() : at.filename() / below;
        at = at.parent_path();
        if (auto real = platform::real_path(at); real.ok()) return (*real / below).lexically_normal();
    }
    return absolute_lexical(path);
}

bool really_inside_any(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path) {
    if (folders.empty()) return false;
    const auto real = real_location(path);
    for (const auto& folder : folders)
        if (path_contains(real_location(folder), real)) return true;
    return false;
}

}  // namespace pelmarin::platform
