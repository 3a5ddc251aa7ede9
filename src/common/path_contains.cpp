#include "common/path_contains.hpp"

#include <system_error>

#include "platform/paths.hpp"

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

}  // namespace pelmarin
