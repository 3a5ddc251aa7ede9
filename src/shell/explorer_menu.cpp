/*
 * Builds the cascading Explorer menu as plain data and then writes it to the current user's
 * registry. resolve_menu_paths finds the program and icon, explorer_menu_entries turns them into
 * two roots with the same entries, and install_explorer_menu writes these. Keeping the building
 * step free of registry access lets its result be compared or returned as it is. Removal and the
 * installed check work from the fixed key names alone.
 */
#include "shell/explorer_menu.hpp"

#include "i18n/catalog.hpp"
#include "platform/current_program.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/program_location.hpp"
#include "platform/registry.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin {
namespace {

using platform::RegistryAccess;
using platform::RegistryHive;

std::string hkcu(std::string_view key) { return "HKCU\\" + std::string(key); }

// A program path as it stands between double quotes in a command line.
std::string command_path(const std::filesystem::path& path) {
    std::string out;
    for (char c : platform::path_to_text(path)) {
        // An ordinary Windows path comes out unchanged, since file names there cannot contain a
        // double quote. Backslashes are not doubled.
        if (c == '"') out += '\\';
        out += c;
    }
    return out;
}

Status write_entry(const std::string& root_key, const MenuItem& entry) {
    // For the files menu and the import entry this gives
    // Software\Classes\*\shell\Pelmarin2\shell\01import, with the command line in a "command" key
    // below it. Explorer expects this nesting.
    const std::string entry_key = root_key + "\\shell\\" + entry.verb;
    PEL_TRY(platform::RegistryKey key, platform::registry_create_key(RegistryHive::CurrentUser, entry_key)
                                           .context_text("failed to create " + hkcu(entry_key)));
    PEL_TRY_STATUS(key.set_string("", entry.label).context_text("failed to set label for " + hkcu(entry_key)));
    const std::string command_key = entry_key + "\\command";
    PEL_TRY(platform::RegistryKey command, platform::registry_create_key(RegistryHive::CurrentUser, command_key)
                                               .context_text("failed to create " + hkcu(command_key)));
    return command.set_string("", entry.command).context_text("failed to set command for " + hkcu(command_key));
}

Status write_root(const MenuRoot& root) {
    PEL_TRY(platform::RegistryKey key, platform::registry_create_key(RegistryHive::CurrentUser, root.key)
                                           .context_text("failed to create " + hkcu(root.key)));
    // MUIVerb holds the title Explorer displays, so the key name itself stays independent of the
    // language.
    PEL_TRY_STATUS(key.set_string("MUIVerb", root.title).context_text("failed to set MUIVerb for " + hkcu(root.key)));
    PEL_TRY_STATUS(key.set_string("subcommands", "").context_text("failed to set subcommands for " + hkcu(root.key)));
    if (root.icon) {
        PEL_TRY_STATUS(key.set_string("Icon", platform::path_to_text(*root.icon))
                           .context_text("failed to set icon for " + hkcu(root.key)));
    } else {
        // An icon from an earlier install that is no longer wanted.
        (void)key.delete_value("Icon");
    }
    // Entries are written after the root's own values, and the first failing entry ends the loop.
    for (const MenuItem& entry : root.entries) PEL_TRY_STATUS(write_entry(root.key, entry));
    return {};
}

}  // namespace

std::optional<std::filesystem::path> sibling_if_exists(const std::filesystem::path& path, std::string_view file_name) {
    std::filesystem::path sibling = path.parent_path() / platform::path_from_utf8(file_name);
    // Any failure to read the file's information counts as absent, including one caused by missing
    // rights.
    if (!platform::file_info(sibling).ok()) return std::nullopt;
    return sibling;
}

Result<MenuPaths> resolve_menu_paths(std::string language) {
    PEL_TRY(std::filesystem::path program,
            platform::current_program_path().context_text("failed to resolve current executable path"));
    MenuPaths paths;
    paths.menu_exe = sibling_if_exists(program, platform::program_file_name("pelmarinw")).value_or(program);
    // Searched beside the program chosen in the line above, so the order of these two assignments
    // matters.
    paths.icon = sibling_if_exists(paths.menu_exe, "pelmarin.ico");
    paths.language = std::move(language);
    return paths;
}

std::vector<MenuRoot> explorer_menu_entries(const MenuPaths& paths) {
    const std::string exe = command_path(paths.menu_exe);
    // Settings uses the "pelmarin" program, not menu_exe, because its text interface needs a
    // console. The path is built without checking that the file exists.
    const std::string settings_exe =
        command_path(paths.menu_exe.parent_path() / platform::program_file_name("pelmarin"));
    // Explorer sorts verbs by key name, so the number prefixes fix the order: import, queue,
    // settings. It replaces %1 with the selected path, and the quotes around it keep a path with
    // spaces as one argument. The settings entry takes no path and goes through cmd.exe so that a
    // console window opens.
    const std::vector<MenuItem> entries = {
        {"01import", translate("explorer.sub_import", paths.language), "\"" + exe + "\" explorer run-import \"%1\""},
        {"02queue", translate("explorer.sub_queue", paths.language),
         "\"" + exe + "\" explorer run-import --queue-only \"%1\""},
        {"03settings", translate("explorer.sub_settings", paths.language),
         "cmd.exe /c start \"\" \"" + settings_exe + "\" tui"},
    };
    const std::string title = translate("explorer.menu_title", paths.language);
    return {MenuRoot{kFilesMenuKey, title, paths.icon, entries}, MenuRoot{kFoldersMenuKey, title, paths.icon, entries}};
}

// Results of the two deletions are ignored, so an old verb that is absent or cannot be removed
// does not block the install.
Result<std::vector<MenuRoot>> install_explorer_menu(const MenuPaths& paths) {
    // The single verb of older versions would show up beside the new menu.
    (void)platform::registry_delete_tree(RegistryHive::CurrentUser, kFilesOldVerbKey);
    (void)platform::registry_delete_tree(RegistryHive::CurrentUser, kFoldersOldVerbKey);
    std::vector<MenuRoot> roots = explorer_menu_entries(paths);
    for (const MenuRoot& root : roots) PEL_TRY_STATUS(write_root(root));
    return roots;
}

Status uninstall_explorer_menu() {
    for (const char* key : {kFilesMenuKey, kFoldersMenuKey, kFilesOldVerbKey, kFoldersOldVerbKey}) {
        Status deleted = platform::registry_delete_tree(RegistryHive::CurrentUser, key);
        // A missing key is skipped, which makes a repeated uninstall succeed. Any other failure
        // returns at once and leaves the remaining keys in place.
        if (!deleted && !platform::is_win32_not_found(deleted.error()))
            return std::move(deleted).context_text("failed to delete " + hkcu(key));
    }
    return {};
}

bool explorer_menu_installed() {
    // Both roots must open, so an install that stopped after the files menu counts as not
    // installed. Just the root keys are checked, not their entries or the program they name.
    if (!platform::registry_open_key(RegistryHive::CurrentUser, kFilesMenuKey, RegistryAccess::Read)) return false;
    return platform::registry_open_key(RegistryHive::CurrentUser, kFoldersMenuKey, RegistryAccess::Read).ok();
}

}  // namespace pelmarin
