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

// Whether the platform's ordinary (not verbatim) path parsing changes this one component, so that
// a path holding it names another file than it spells: never here. On Windows a component that
// ends in a dot or a space loses it, and a reserved device name (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, in any letter case, with or without an extension) names the device.
bool ordinary_paths_change_component(std::string_view component);

// Whether a name listed in a folder can stand as one component of a path here, so that joining
// it to the folder names that very entry. Always here, where a listed name never holds "/". On
// Windows not a name that holds "\", "/" or ":" (a path reads them as separators, a drive or a
// stream, so the joined path would name another file, perhaps outside the folder), nor one that
// holds a character no Windows name holds ('<', '>', '"', '|', '?', '*' or a control character),
// which no file call takes. File systems made on Linux, and network shares and Wine that show
// them, can list such names.
bool usable_listed_name(const std::filesystem::path& name);

// Whether the system takes the path whole: at most 4095 bytes here (PATH_MAX less its
// terminator); on Windows at most 32,767 UTF-16 units, the most even a verbatim path may hold. A
// longer path may still be reached folder by folder, but then no later call can name it again.
bool path_length_within_limit(const std::filesystem::path& path);

// The path made absolute against the current folder; nothing is looked up on disk (links stay
// links, and the path need not exist). An empty path is the current folder; without a current
// folder the path stays as given. Here the current folder is prefixed and nothing else changes.
// On Windows it is GetFullPathNameW's form: "/" becomes "\", "." and ".." are folded as every
// Win32 call folds them, and a verbatim path ("\\?\C:\...", "\\?\UNC\...") is kept as given; but a
// component that ordinary paths would change keeps its spelling (ordinary_paths_change_component).
std::filesystem::path make_absolute(const std::filesystem::path& path);

// A path's root and the rest of it. The standard library of mingw-w64 takes neither a verbatim
// prefix nor a UNC share for a root: broken into components and joined again, "\\?\C:\x" or
// "\\server\share\x" loses its first backslash and names something else. On Windows the root of
// such a path is the prefix with the drive or share it names ("\\?\C:\", "\\?\UNC\server\share\",
// "\\server\share\"); otherwise, and always here, it is root_path() and the rest relative_path().
struct PathRoot {
    std::filesystem::path root;
    std::filesystem::path relative;
};
PathRoot split_root(const std::filesystem::path& path);

// Whether the path is absolute. On Windows a verbatim path or a UNC share counts too, which the
// standard library of mingw-w64 does not see as absolute.
bool is_absolute_path(const std::filesystem::path& path);

}  // namespace pelmarin::platform
