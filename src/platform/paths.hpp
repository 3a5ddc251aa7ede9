#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmarin::platform {

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// The path as UTF-8 text, or nothing when it is not valid UTF-8.
std::optional<std::string> path_to_utf8(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);

// The platform's preferred folder separator ('/' here, '\\' on Windows).
char native_separator();

// Whether two components of paths name the same entry: equal bytes here; on Windows, whose file
// systems compare names without regard to letter case, equal but for case.
bool same_path_component(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the text names an absolute path or carries a root or drive on this platform.
bool has_root_or_drive(std::string_view text);

}  // namespace pelmarin::platform
