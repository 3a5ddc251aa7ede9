#include "platform/paths.hpp"

#include <system_error>

#include "common/unicode_text.hpp"

namespace pelmarin::platform {

std::string path_to_text(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        char32_t cp = 0;
        const size_t n = decode_utf8_at(raw, i, cp);
        if (cp == 0xFFFD && n == 1) out += "\xEF\xBF\xBD";
        else out.append(raw, i, n);
        i += n;
    }
    return out;
}

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
    if (!is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

char native_separator() { return '/'; }

bool same_path_component(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.native() == b.native();
}

bool has_root_or_drive(std::string_view text) {
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return true;
    // A drive letter is meaningful only on Windows, but a Windows-style path in a shared
    // configuration must still not count as relative.
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

bool ordinary_paths_change_component(std::string_view) { return false; }

bool usable_listed_name(const std::filesystem::path&) { return true; }

bool path_length_within_limit(const std::filesystem::path& path) { return path.native().size() <= 4095; }

std::filesystem::path make_absolute(const std::filesystem::path& path) {
    // std::filesystem::absolute only prefixes the current folder; it resolves nothing. It asks
    // the system for that folder even when the path needs none, once for every queued file.
    if (path.is_absolute()) return path;
    std::error_code ec;
    auto absolute = path.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(path, ec);
    return ec ? path : absolute;
}

PathRoot split_root(const std::filesystem::path& path) { return {path.root_path(), path.relative_path()}; }

bool is_absolute_path(const std::filesystem::path& path) { return path.is_absolute(); }

}  // namespace pelmarin::platform
