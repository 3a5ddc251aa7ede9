#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace pelmarin {

// The cascading Explorer menu, for every file type and for folders, below HKEY_CURRENT_USER.
inline constexpr const char* kFilesMenuKey = "Software\\Classes\\*\\shell\\Pelmarin2";
inline constexpr const char* kFoldersMenuKey = "Software\\Classes\\Directory\\shell\\Pelmarin2";
// The older single verb; the COM registration tool writes its fallback verb under the files key.
inline constexpr const char* kFilesOldVerbKey = "Software\\Classes\\*\\shell\\Pelmarin";
inline constexpr const char* kFoldersOldVerbKey = "Software\\Classes\\Directory\\shell\\Pelmarin";

// What an install writes: the program the import and queue entries start, the language of
// the labels and the menu icon.
struct MenuPaths {
    std::filesystem::path menu_exe;
    std::string language;
    std::optional<std::filesystem::path> icon;
};

struct MenuItem {
    std::string verb;  // "01import", "02queue" or "03settings"
    std::string label;
    std::string command;
    bool operator==(const MenuItem&) const = default;
};

struct MenuRoot {
    std::string key;  // kFilesMenuKey or kFoldersMenuKey
    std::string title;
    std::optional<std::filesystem::path> icon;
    std::vector<MenuItem> entries;
    bool operator==(const MenuRoot&) const = default;
};

// The path with its last component replaced by the file name, when something exists there.
std::optional<std::filesystem::path> sibling_if_exists(const std::filesystem::path& path, std::string_view file_name);

// The windowless program beside the running one (else the running one) and the icon beside it.
Result<MenuPaths> resolve_menu_paths(std::string language);

// The two roots, files first, with their titles, icons and three entries.
std::vector<MenuRoot> explorer_menu_entries(const MenuPaths& paths);

// Removes the older verbs, then writes both roots; returns what was written, or the first
// failure (what was written before it stays).
Result<std::vector<MenuRoot>> install_explorer_menu(const MenuPaths& paths);

// Deletes both menus and both older verbs; keys that are not there are skipped.
Status uninstall_explorer_menu();

// Whether both menu keys exist.
bool explorer_menu_installed();

}  // namespace pelmarin
