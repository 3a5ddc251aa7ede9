// explorer install, uninstall and com-feasibility run by the built programs against a
// registry file of their own.
#include <gtest/gtest.h>

#include "platform/environment_edit.hpp"
#include "platform/registry.hpp"
#include "support/program_run.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;
using platform::RegistryAccess;
using platform::RegistryHive;

const fs::path kBinaryDir = PELMARIN_BINARY_DIR;

// Runs the built programs while the test process reads the same registry file through the platform
// functions. Checks therefore see what was stored, not just what a program printed.
class ExplorerRun : public testing::ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        // Set in the test process itself, because value() and key_exists() open keys from here and
        // must reach the file the programs write.
        platform::set_env_var("PELMARIN_REGISTRY_FILE", registry_file().string());
        // Clears any inherited refusal. Tests that want one pass it to a single run, so their own
        // later reads are not refused.
        platform::set_env_var("PELMARIN_REGISTRY_DENY", std::nullopt);
    }
    void TearDown() override {
        // Undone before the base tear-down, in reverse order of set-up, so later tests in this
        // process do not keep using this file.
        platform::set_env_var("PELMARIN_REGISTRY_FILE", std::nullopt);
        ProgramRunFixture::TearDown();
    }

    // A copy of the console program alone in a folder of its own.
    fs::path solo_pelmarin(const std::string& folder) {
        // With no pelmarinw beside it, the copy has to register itself.
        const fs::path dir = root_ / folder;
        fs::create_directories(dir);
        fs::copy_file(kBinaryDir / "pelmarin", dir / "pelmarin");
        return dir / "pelmarin";
    }

    // Returns marker text instead of failing, so a comparison can tell an absent key, an absent
    // value and a present but empty value apart, and a failed check shows which one it met.
    static std::string value(const std::string& key, const std::string& name) {
        auto opened = platform::registry_open_key(RegistryHive::CurrentUser, key, RegistryAccess::Read);
        if (!opened) return "<no key " + key + ">";
        auto text = opened->query_text(name);
        return text ? *text : "<no value " + name + ">";
    }

    static bool key_exists(const std::string& key) {
        return platform::registry_open_key(RegistryHive::CurrentUser, key, RegistryAccess::Read).ok();
    }

    // Builds the whole expected output of an install: the files menu, then the folders menu, each
    // with three entries. Only the word before the key path depends on the language. icon_line
    // must bring its own newline, or be empty when no icon is registered.
    static std::string menu_lines(const std::string& exe, const std::string& settings_exe,
                                  const std::string& icon_line, const std::string& registered = "Registered") {
        std::string out;
        for (const char* root : {"*", "Directory"}) {
            out += registered + ": HKCU\\Software\\Classes\\" + root + "\\shell\\Pelmarin2\n";
            out += "  [01import] \"" + exe + "\" explorer run-import \"%1\"\n";
            out += "  [02queue] \"" + exe + "\" explorer run-import --queue-only \"%1\"\n";
            // The empty quotes are the window title for start; without them it would take the
            // quoted program path as the title.
            out += "  [03settings] cmd.exe /c start \"\" \"" + settings_exe + "\" tui\n";
            out += icon_line;
        }
        return out;
    }
};

constexpr const char* kFilesMenu = "Software\\Classes\\*\\shell\\Pelmarin2";
constexpr const char* kFoldersMenu = "Software\\Classes\\Directory\\shell\\Pelmarin2";

TEST_F(ExplorerRun, InstallFromBesideTheWindowlessProgramRegistersIt) {
    // The second pass installs over the keys of the first and must give the same result, whichever
    // program does the work.
    for (const char* program : {"pelmarin", "pelmarinw"}) {
        const auto r = run(program, {"--app-data-dir", app_data_.string(), "explorer", "install"});
        ASSERT_EQ(r.exit_code, 0) << program << r.err;
        const std::string exe = (kBinaryDir / "pelmarinw").string();
        // Import and queue entries use the windowless program, while settings starts the console
        // one, which the text interface needs.
        EXPECT_EQ(r.out, menu_lines(exe, (kBinaryDir / "pelmarin").string(), ""));
        EXPECT_EQ(r.err, "");
        for (const char* root : {kFilesMenu, kFoldersMenu}) {
            const std::string key = root;
            EXPECT_EQ(value(key, "MUIVerb"), "Pelmarin");
            // The value must exist and be empty: Explorer then builds the submenu from the nested
            // shell key.
            EXPECT_EQ(value(key, "subcommands"), "");
            // No icon file lies beside the programs, so the value is left out rather than written
            // empty, and no icon line is printed.
            EXPECT_EQ(value(key, "Icon"), "<no value Icon>");
            EXPECT_EQ(value(key + "\\shell\\01import", ""), "Import");
            EXPECT_EQ(value(key + "\\shell\\01import\\command", ""), "\"" + exe + "\" explorer run-import \"%1\"");
            EXPECT_EQ(value(key + "\\shell\\02queue", ""), "Queue");
            EXPECT_EQ(value(key + "\\shell\\02queue\\command", ""),
                      "\"" + exe + "\" explorer run-import --queue-only \"%1\"");
            EXPECT_EQ(value(key + "\\shell\\03settings", ""), "Settings...");
            EXPECT_EQ(value(key + "\\shell\\03settings\\command", ""),
                      "cmd.exe /c start \"\" \"" + (kBinaryDir / "pelmarin").string() + "\" tui");
        }
    }
}

TEST_F(ExplorerRun, AloneTheConsoleProgramRegistersItselfWithItsIconInChinese) {
    // The space in the folder name makes the quotes around the program path matter.
    const fs::path exe = solo_pelmarin("solo app");
    write_text(exe.parent_path() / "pelmarin.ico", "icon");
    // Run for its side effect: it writes the default config.toml that is edited next.
    ASSERT_EQ(pelmarin({"config", "show"}).exit_code, 0);
    std::string config = read_text(app_data_ / "config.toml");
    // The 8 is the length of "[import]". The header is put back with the language line right below
    // it, so the setting lands in that table. If the header were absent, replace would throw.
    config.replace(config.find("[import]"), 8, "[import]\nlanguage = \"zh-CN\"");
    write_text(app_data_ / "config.toml", config);
    // The older single verbs go; the handler class of the registration tool stays.
    for (const char* key : {"Software\\Classes\\*\\shell\\Pelmarin\\command", "Software\\Classes\\Directory\\shell\\Pelmarin",
                            "Software\\Classes\\CLSID\\{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}"}) {
        ASSERT_TRUE(platform::registry_create_key(RegistryHive::CurrentUser, key).ok());
    }

    const auto r = run(exe.string(), {"--app-data-dir", app_data_.string(), "explorer", "install", "--queue-only"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string icon = (exe.parent_path() / "pelmarin.ico").string();
    // The program stands in both roles, import and settings, and the icon beside it is picked up
    // without an option.
    EXPECT_EQ(r.out, menu_lines(exe.string(), exe.string(), "图标: " + icon + "\n", "已注册"));
    EXPECT_EQ(value(kFilesMenu, "Icon"), icon);
    // The menu title stays the same in every language; only the entries below it are translated.
    EXPECT_EQ(value(kFoldersMenu, "MUIVerb"), "Pelmarin");
    EXPECT_EQ(value(std::string(kFoldersMenu) + "\\shell\\01import", ""), "导入处理");
    EXPECT_EQ(value(std::string(kFoldersMenu) + "\\shell\\03settings", ""), "设置...");
    EXPECT_FALSE(key_exists("Software\\Classes\\*\\shell\\Pelmarin"));
    EXPECT_FALSE(key_exists("Software\\Classes\\Directory\\shell\\Pelmarin"));
    EXPECT_TRUE(key_exists("Software\\Classes\\CLSID\\{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}"));
}

TEST_F(ExplorerRun, ExeAndIconOptionsAreWrittenAsGiven) {
    const fs::path elsewhere = root_ / "elsewhere";
    write_text(elsewhere / "pelmarin.ico", "icon");

    auto r = pelmarin({"explorer", "install", "--exe-path", (elsewhere / "pelmarinw").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Only the icon exists in that folder. The given program path is written without a check that
    // it exists, and both the settings program and the icon are derived from its folder.
    EXPECT_EQ(r.out, menu_lines((elsewhere / "pelmarinw").string(), (elsewhere / "pelmarin").string(),
                                "Icon: " + (elsewhere / "pelmarin.ico").string() + "\n"));

    // A given icon path is not checked either. With no --exe-path this time, the second install
    // replaces the first one's commands with the built program.
    r = pelmarin({"explorer", "install", "--icon-path", "/no/such/icon.ico"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(value(kFilesMenu, "Icon"), "/no/such/icon.ico");
    EXPECT_EQ(value(std::string(kFilesMenu) + "\\shell\\01import\\command", ""),
              "\"" + (kBinaryDir / "pelmarinw").string() + "\" explorer run-import \"%1\"");
}

TEST_F(ExplorerRun, UninstallRemovesEverythingAndSucceedsTwice) {
    ASSERT_EQ(pelmarin({"explorer", "install"}).exit_code, 0);
    // The older single verb has to go as well, although install did not create it here.
    ASSERT_TRUE(platform::registry_create_key(RegistryHive::CurrentUser, "Software\\Classes\\*\\shell\\Pelmarin").ok());
    // The second round finds nothing to delete and must still report success with the same text.
    for (int i = 0; i < 2; ++i) {
        const auto r = run("pelmarinw", {"--app-data-dir", app_data_.string(), "explorer", "uninstall"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "Removed Explorer context-menu entries\n");
    }
    for (const char* key : {kFilesMenu, kFoldersMenu, "Software\\Classes\\*\\shell\\Pelmarin"})
        EXPECT_FALSE(key_exists(key)) << key;
}

TEST_F(ExplorerRun, RefusedFolderKeyEndsInstallAfterTheFilesMenu) {
    // The refusal covers every key below Directory, while the files menu, written first, is not
    // affected.
    const auto r = pelmarin({"explorer", "install"}, {{"PELMARIN_REGISTRY_DENY", "Software\\Classes\\Directory"}});
    EXPECT_EQ(r.exit_code, 1);
    // Nothing is printed although one menu was registered, so output appears only after both
    // succeed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "ERROR [1]: failed to create HKCU\\Software\\Classes\\Directory\\shell\\Pelmarin2: Access is denied. (os "
              "error 5)\n");
    // The last entry of the files menu is present: that menu is complete and is not rolled back
    // when the next one fails.
    EXPECT_EQ(value(std::string(kFilesMenu) + "\\shell\\03settings", ""), "Settings...");
    EXPECT_FALSE(key_exists(kFoldersMenu));

    const auto removed =
        pelmarin({"explorer", "uninstall"}, {{"PELMARIN_REGISTRY_DENY", "Software\\Classes\\Directory"}});
    EXPECT_EQ(removed.exit_code, 1);
    EXPECT_EQ(removed.err,
              "ERROR [1]: failed to delete HKCU\\Software\\Classes\\Directory\\shell\\Pelmarin2: Access is denied. (os "
              "error 5)\n");
    // Uninstall follows the same order, so the files menu is already gone when the folders key is
    // refused.
    EXPECT_FALSE(key_exists(kFilesMenu));
}

TEST_F(ExplorerRun, ADamagedRegistryFileIsNamedAndKept) {
    const std::string damaged = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\n";
    write_text(registry_file(), damaged);
    const auto r = pelmarin({"explorer", "install"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ERROR [1]: failed to create HKCU\\Software\\Classes\\*\\shell\\Pelmarin2: The configuration "
                     "registry database is corrupt. (os error 1009): registry file " +
                         registry_file().string() + " is damaged, line 3: a key line must end with \"]\"\n");
    // The file must stay byte for byte the same, so a user can still repair it.
    EXPECT_EQ(read_text(registry_file()), damaged);
}

TEST_F(ExplorerRun, ComFeasibilityPrintsTheReport) {
    const auto r = pelmarin({"explorer", "com-feasibility"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Windows 11 Explorer COM feasibility probe\n"
              "Platform: windows\n"
              "COM apartment init: not available\n"
              "IExplorerCommand in-proc DLL required: yes\n"
              "Current Explorer model: HKCU shell command registration to pelmarinw.exe\n"
              "Verdict: needs-separate-dll-spike\n"
              "Next step: Build a separate Windows-only COM DLL spike; do not fold COM into the current exe "
              "registration path.\n");
    // The probe only reports; even an empty registry file would mean it had written something.
    EXPECT_FALSE(fs::exists(registry_file()));
}

}  // namespace
}  // namespace pelmarin
