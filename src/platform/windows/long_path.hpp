#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmarin::platform {

// Whether the text starts with the verbatim prefix "\\?\", which hands the rest of the path to
// the file system as it is: no "/" is turned into "\", no "." or ".." folded, no length limit.
bool is_verbatim_path(std::wstring_view text);

// GetFullPathNameW's form of the text (absolute, "\" for "/", "." and ".." folded), or nothing
// when the call fails. Nothing is looked up on disk.
std::optional<std::wstring> full_path_name(const std::wstring& text);

// The text made absolute as GetFullPathNameW makes it ("\" for "/", "." and ".." folded), except
// that a component which ordinary paths would change (one that ends in a dot or a space, or a
// reserved device name: ordinary_paths_change_component) is kept as spelled: "C:\in\COM1.md"
// stays itself where GetFullPathNameW gives "\\.\COM1", and "C:\in\trail." keeps its dot. Nothing
// when the call fails. Nothing is looked up on disk.
std::optional<std::wstring> full_path_keeping_names(const std::wstring& text);

// The path as a Win32 file call is to be given it. Without the long-path system setting those
// calls refuse a path of MAX_PATH characters or more (CreateDirectoryW already at MAX_PATH - 12,
// leaving room for a short name) unless it is in verbatim form. So a path whose full form reaches
// that length is handed over as "\\?\C:\..." or "\\?\UNC\server\share\..."; any other path, and
// one already verbatim, as it is. Only the call sees this form: stored and printed paths keep the
// user's. A path holding a component that ordinary paths would change is handed over verbatim
// whatever its length, so that the call reaches the entry it spells (a file "COM1.md" or "trail."
// listed in a folder) and not a device or another name. Every file call of the Win32 platform
// layer takes its paths through here.
std::wstring win32_path(const std::filesystem::path& path);

}  // namespace pelmarin::platform
