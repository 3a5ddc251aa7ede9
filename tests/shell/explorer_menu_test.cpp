/*
 * Checks the Explorer menu entries and how they are installed, detected and removed in the
 * registry. The first tests compare titles, labels and command lines from explorer_menu_entries
 * without touching a registry. The later ones put a RegistryFile in place and then run install,
 * detect and uninstall against it. Installing returns the same roots that explorer_menu_entries
 * builds for those paths, which links the two groups. Files are handled before folders, so a
 * refusal on the folder side leaves the files side already changed.
 */
#include "shell/explorer_menu.hpp"

#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "support/registry_file.hpp"

namespace pelmarin {
namespace {

using testing::RegistryFile;

TEST(ExplorerMenu, EntriesQuoteTheProgramAndNameTheSettingsProgramBesideIt) {
    // The path holds both a space and quotes, so the expected commands show each inner quote
    // escaped with a backslash inside the outer pair.
    MenuPaths paths{"/opt/My \"Apps\"/pelmarinw", "en", std::nullopt};
    const auto roots = explorer_menu_entries(paths);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].key, "Software\\Classes\\*\\shell\\Pelmarin2");
    EXPECT_EQ(roots[1].key, "Software\\Classes\\Directory\\shell\\Pelmarin2");
    // Files and folders get identical entries, so comparing roots[0] with the list below covers
    // both menus.
    EXPECT_EQ(roots[0].entries, roots[1].entries);
    // The numeric prefixes keep the entries in this order when their keys are sorted by name.
    // Explorer replaces %1 with the selected path, which needs its quotes in case it contains
    // spaces. The settings command runs pelmarin from the folder that holds pelmarinw. The quoted
    // pair after start takes the place of the window title; without it, start would read the
    // quoted program path as the title.
    const std::vector<MenuItem> expected = {
        {"01import", "Import", "\"/opt/My \\\"Apps\\\"/pelmarinw\" explorer run-import \"%1\""},
        {"02queue", "Queue", "\"/opt/My \\\"Apps\\\"/pelmarinw\" explorer run-import --queue-only \"%1\""},
        {"03settings", "Settings...", "cmd.exe /c start \"\" \"/opt/My \\\"Apps\\\"/pelmarin\" tui"},
    };
    EXPECT_EQ(roots[0].entries, expected);
    EXPECT_EQ(roots[0].title, "Pelmarin");
}

TEST(ExplorerMenu, ChineseChangesOnlyTheLabels) {
    const auto roots = explorer_menu_entries(MenuPaths{"/opt/pelmarinw", "zh-CN", std::nullopt});
    EXPECT_EQ(roots[0].title, "Pelmarin");
    EXPECT_EQ(roots[0].entries[0].label, "导入处理");
    EXPECT_EQ(roots[0].entries[1].label, "仅入队");
    EXPECT_EQ(roots[0].entries[2].label, "设置...");
    // The command has the same form as in English, since the translation must not reach the
    // arguments.
    EXPECT_EQ(roots[0].entries[0].command, "\"/opt/pelmarinw\" explorer run-import \"%1\"");
}

TEST(ExplorerMenu, SiblingIsAnythingThatExistsThere) {
    testing::ScratchDir dir;
    testing::write_file(dir / "pelmarinw", "");
    // A folder takes the icon's place here to show that existence is enough and a regular file is
    // not required.
    std::filesystem::create_directories(dir / "pelmarin.ico");
    // The starting path itself is not created, so only its folder matters for the lookup. A name
    // that is absent there gives nullopt, not a path to a missing file.
    EXPECT_EQ(sibling_if_exists(dir / "pelmarin", "pelmarinw"), dir / "pelmarinw");
    EXPECT_EQ(sibling_if_exists(dir / "pelmarin", "pelmarin.ico"), dir / "pelmarin.ico");
    EXPECT_EQ(sibling_if_exists(dir / "pelmarin", "missing"), std::nullopt);
}

TEST(ExplorerMenu, InstallDetectAndUninstall) {
    RegistryFile registry;
    // An older single verb, and the fallback verb and handler of the COM registration tool.
    auto old_files = platform::registry_create_key(platform::RegistryHive::CurrentUser,
                                                   "Software\\Classes\\*\\shell\\Pelmarin\\command");
    ASSERT_TRUE(old_files.ok());
    ASSERT_TRUE(platform::registry_create_key(platform::RegistryHive::CurrentUser,
                                              "Software\\Classes\\Directory\\shell\\Pelmarin")
                    .ok());
    ASSERT_TRUE(platform::registry_create_key(platform::RegistryHive::CurrentUser, "Software\\Classes\\CLSID\\{C}").ok());
    // The older verbs are named Pelmarin, not Pelmarin2, and must not count as an installed menu.
    EXPECT_FALSE(explorer_menu_installed());

    // The icon is given on the first install only, so the second one has something to remove.
    auto with_icon = install_explorer_menu(MenuPaths{"/opt/p/pelmarinw", "en", "/opt/p/pelmarin.ico"});
    ASSERT_TRUE(with_icon.ok()) << with_icon.error().full_message();
    EXPECT_TRUE(explorer_menu_installed());
    // Installing again without an icon removes the one written before.
    auto without_icon = install_explorer_menu(MenuPaths{"/opt/p/pelmarinw", "en", std::nullopt});
    ASSERT_TRUE(without_icon.ok());
    EXPECT_EQ(*without_icon, explorer_menu_entries(MenuPaths{"/opt/p/pelmarinw", "en", std::nullopt}));

    // The old verbs are gone, the handler's class key stays, both menus are written.
    EXPECT_EQ(registry.text(), R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software]

[HKEY_CURRENT_USER\Software\Classes]

[HKEY_CURRENT_USER\Software\Classes\*]

[HKEY_CURRENT_USER\Software\Classes\*\shell]

[HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin2]
"MUIVerb"="Pelmarin"
"subcommands"=""

[HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin2\shell]

[HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin2\shell\01import]
@="Import"

[HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin2\shell\01import\command]
@="\"/opt/p/pelmarinw\" explorer run-import \"%1\""

[HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin2\shell\02queue]
@="Queue"

[HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin2\shell\02queue\command]
@="\"/opt/p/pelmarinw\" explorer run-import --queue-only \"%1\""

[HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin2\shell\03settings]
@="Settings..."

[HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin2\shell\03settings\command]
@="cmd.exe /c start \"\" \"/opt/p/pelmarin\" tui"

[HKEY_CURRENT_USER\Software\Classes\CLSID]

[HKEY_CURRENT_USER\Software\Classes\CLSID\{C}]

[HKEY_CURRENT_USER\Software\Classes\Directory]

[HKEY_CURRENT_USER\Software\Classes\Directory\shell]

[HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin2]
"MUIVerb"="Pelmarin"
"subcommands"=""

[HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin2\shell]

[HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin2\shell\01import]
@="Import"

[HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin2\shell\01import\command]
@="\"/opt/p/pelmarinw\" explorer run-import \"%1\""

[HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin2\shell\02queue]
@="Queue"

[HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin2\shell\02queue\command]
@="\"/opt/p/pelmarinw\" explorer run-import --queue-only \"%1\""

[HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin2\shell\03settings]
@="Settings..."

[HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin2\shell\03settings\command]
@="cmd.exe /c start \"\" \"/opt/p/pelmarin\" tui"

[HKEY_CURRENT_USER\Software\Microsoft]

[HKEY_CURRENT_USER\Software\Microsoft\Windows]

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion]

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]
)");

    ASSERT_TRUE(uninstall_explorer_menu().ok());
    EXPECT_FALSE(explorer_menu_installed());
    // The menus are already gone at this point, and removing them again must still succeed.
    ASSERT_TRUE(uninstall_explorer_menu().ok());
    // Only the Pelmarin2 trees are removed. The shell keys above them stay, as other programs may
    // keep verbs there, and so does the CLSID key.
    EXPECT_EQ(registry.text(), R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software]

[HKEY_CURRENT_USER\Software\Classes]

[HKEY_CURRENT_USER\Software\Classes\*]

[HKEY_CURRENT_USER\Software\Classes\*\shell]

[HKEY_CURRENT_USER\Software\Classes\CLSID]

[HKEY_CURRENT_USER\Software\Classes\CLSID\{C}]

[HKEY_CURRENT_USER\Software\Classes\Directory]

[HKEY_CURRENT_USER\Software\Classes\Directory\shell]

[HKEY_CURRENT_USER\Software\Microsoft]

[HKEY_CURRENT_USER\Software\Microsoft\Windows]

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion]

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]
)");
}

TEST(ExplorerMenu, OnlyTheFilesMenuIsNotInstalled) {
    RegistryFile registry;
    // One of the two menu keys is not enough, so a half-finished install is not reported as
    // installed.
    ASSERT_TRUE(platform::registry_create_key(platform::RegistryHive::CurrentUser, kFilesMenuKey).ok());
    EXPECT_FALSE(explorer_menu_installed());
}

TEST(ExplorerMenu, RefusedFolderKeyStopsTheInstallAfterTheFilesMenu) {
    // The refused key is a parent of the folder menu, so creating the menu below it fails as well.
    RegistryFile registry("Software\\Classes\\Directory");
    auto installed = install_explorer_menu(MenuPaths{"/opt/p/pelmarinw", "en", std::nullopt});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().full_message(),
              "failed to create HKCU\\Software\\Classes\\Directory\\shell\\Pelmarin2: Access is denied. (os error 5)");
    // The command key of the last entry is present, so the files menu was written through to its
    // end and is not rolled back when the folder menu fails.
    EXPECT_TRUE(platform::registry_open_key(platform::RegistryHive::CurrentUser,
                                            "Software\\Classes\\*\\shell\\Pelmarin2\\shell\\03settings\\command",
                                            platform::RegistryAccess::Read)
                    .ok());
    EXPECT_FALSE(explorer_menu_installed());

    // The folder menu was not created, yet removal reports the refusal instead of treating the key
    // as already gone.
    Status removed = uninstall_explorer_menu();
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().full_message(),
              "failed to delete HKCU\\Software\\Classes\\Directory\\shell\\Pelmarin2: Access is denied. (os error 5)");
    // The files menu went first; the keys after the refused one stay.
    EXPECT_FALSE(platform::registry_open_key(platform::RegistryHive::CurrentUser, kFilesMenuKey,
                                             platform::RegistryAccess::Read)
                     .ok());
}

}  // namespace
}  // namespace pelmarin
