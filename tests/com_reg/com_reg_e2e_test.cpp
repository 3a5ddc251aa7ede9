// pelmarin_com_reg run against a registry file of its own: what install, status and
// uninstall write, read and print.
#include <gtest/gtest.h>

#include "platform/environment_edit.hpp"
#include "support/program_run.hpp"
#include "support/registry_file.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;
using testing::kFreshProfileText;

// Set by the build. The tool is copied from here, and a run straight from here looks for its
// library here.
const fs::path kBinaryDir = PELMARIN_BINARY_DIR;
// Expected twice in the registry text: as the key name under CLSID and as the verb's
// ExplorerCommandHandler value. Both have to match what the tool writes.
constexpr const char* kClsid = "{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}";

// Runs the tool as a separate process and compares its exit code, both output streams and the text
// of the registry file. A test normally calls tool() for a private copy, com_reg() to run it and
// registry() to read the result, then compares that with installed_text() or status_lines(). Runs
// within one test share the registry file, so a later run sees what an earlier one left until the
// test removes or overwrites it.
class ComRegRun : public testing::ProgramRunFixture {
protected:
    // A copy of the tool in a folder of its own, with the library and the icon beside it.
    fs::path tool(bool with_icon = true) {
        // The space in the folder name makes every default path in the output and the registry
        // contain one, so a path split or left unquoted shows up.
        const fs::path dir = root_ / "tool dir";
        fs::create_directories(dir);
        // copy_file fails when the target exists, so a repeated call keeps the copy already there.
        if (!fs::exists(dir / "pelmarin_com_reg")) fs::copy_file(kBinaryDir / "pelmarin_com_reg", dir / "pelmarin_com_reg");
        write_text(dir / "pelmarin_com.dll", "dll");
        // Passing false only skips writing the icon; it does not delete one from an earlier call.
        if (with_icon) write_text(dir / "pelmarin.ico", "ico");
        return dir / "pelmarin_com_reg";
    }

    // Takes the full path from tool(), so defaults resolve beside the copy. Tests that pass the
    // bare name to run() get the program in the build folder instead.
    platform::ProcessOutput com_reg(const fs::path& program, const std::vector<std::string>& args,
                                    std::vector<platform::EnvChange> env = {}) {
        return run(program.string(), args, std::move(env));
    }

    // A missing file reads as empty text, so searches in it simply find nothing. Tests that need
    // to know no file was made check fs::exists themselves.
    std::string registry() const { return fs::exists(registry_file()) ? read_text(registry_file()) : ""; }

    // The registry file after a complete install from `dir`.
    static std::string installed_text(const fs::path& dir, const std::string& exe, bool icon = true) {
        // Left without its closing bracket so that the class key and the InprocServer32 key below
        // it can both be built from it.
        const std::string clsid_key = std::string("[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\") + kClsid;
        // The new keys belong before the Software\Microsoft block, so the fresh profile is cut
        // there and its tail is added back at the end. The marker must occur in the profile:
        // without it, the substr for the tail would throw.
        std::string text = kFreshProfileText.substr(0, kFreshProfileText.find("\n[HKEY_CURRENT_USER\\Software\\Microsoft]"));
        text += "\n[HKEY_CURRENT_USER\\Software\\Classes\\*]\n";
        text += "\n[HKEY_CURRENT_USER\\Software\\Classes\\*\\shell]\n";
        text += "\n[HKEY_CURRENT_USER\\Software\\Classes\\*\\shell\\Pelmarin]\n";
        text += "@=\"Add to Pelmarin\"\n\"ExplorerCommandHandler\"=\"" + std::string(kClsid) + "\"\n";
        if (icon) text += "\"Icon\"=\"" + (dir / "pelmarin.ico").string() + "\"\n";
        text += "\n[HKEY_CURRENT_USER\\Software\\Classes\\*\\shell\\Pelmarin\\command]\n";
        // Quotes inside a value are stored with a backslash. For the program /p the line in the
        // file reads @="\"/p\" import --process \"%1\"".
        text += "@=\"\\\"" + exe + "\\\" import --process \\\"%1\\\"\"\n";
        text += "\n[HKEY_CURRENT_USER\\Software\\Classes\\CLSID]\n";
        text += "\n" + clsid_key + "]\n@=\"Pelmarin Explorer Command\"\n";
        // The path goes in as it is, which holds only while it has no backslash or quote; the file
        // stores those escaped.
        text += "\n" + clsid_key + "\\InprocServer32]\n@=\"" + (dir / "pelmarin_com.dll").string() +
                "\"\n\"ThreadingModel\"=\"Apartment\"\n";
        text += kFreshProfileText.substr(kFreshProfileText.find("\n[HKEY_CURRENT_USER\\Software\\Microsoft]"));
        return text;
    }

    // What status prints when the class and the verb are both there and the verb carries its
    // handler value. Without the handler value the last line is absent.
    static std::string status_lines(const fs::path& dll) {
        return "COM registration: registered\nDLL path: " + dll.string() +
               "\nExplorer verb: Add to Pelmarin\nExplorerCommandHandler: " + kClsid + "\n";
    }
};

TEST_F(ComRegRun, InstallFromTheToolsFolderStatusAndUninstall) {
    const fs::path program = tool();
    const fs::path dir = program.parent_path();

    auto r = com_reg(program, {"install"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "COM DLL registered (HKCU): " + (dir / "pelmarin_com.dll").string() + "\n");
    EXPECT_EQ(r.err, "");
    // Comparing the whole file also proves that the rest of the profile is untouched. With no
    // --exe, the command names pelmarin beside the tool.
    EXPECT_EQ(registry(), installed_text(dir, (dir / "pelmarin").string()));

    r = com_reg(program, {"status"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, status_lines(dir / "pelmarin_com.dll"));

    // The second round finds nothing left to remove and must still succeed with the same message.
    for (int i = 0; i < 2; ++i) {
        r = com_reg(program, {"uninstall"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "COM registration removed\n");
    }
    r = com_reg(program, {"status"});
    EXPECT_EQ(r.out, "COM registration: not registered\nExplorer verb: not registered\n");
    // Uninstall takes away the Pelmarin verb and the class with what is below them, but leaves the
    // parent keys that install had to create.
    EXPECT_EQ(registry(), kFreshProfileText.substr(0, kFreshProfileText.find("\n[HKEY_CURRENT_USER\\Software\\Microsoft]")) +
                              "\n[HKEY_CURRENT_USER\\Software\\Classes\\*]\n"
                              "\n[HKEY_CURRENT_USER\\Software\\Classes\\*\\shell]\n"
                              "\n[HKEY_CURRENT_USER\\Software\\Classes\\CLSID]\n" +
                              kFreshProfileText.substr(kFreshProfileText.find("\n[HKEY_CURRENT_USER\\Software\\Microsoft]")));
}

TEST_F(ComRegRun, MissingLibraryWritesNothing) {
    // Run from the build folder, so the default library path is there. The test depends on that
    // folder holding no pelmarin_com.dll.
    const auto r = run("pelmarin_com_reg", {"install"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR: DLL not found at " + (kBinaryDir / "pelmarin_com.dll").string() + "\n");
    // The library is looked for before anything is written, so not even an empty profile appears.
    EXPECT_FALSE(fs::exists(registry_file()));

    const auto given = run("pelmarin_com_reg", {"install", "--dll", (root_ / "nope.dll").string()});
    EXPECT_EQ(given.err, "ERROR: DLL not found at " + (root_ / "nope.dll").string() + "\n");
    EXPECT_FALSE(fs::exists(registry_file()));
}

TEST_F(ComRegRun, GivenPathsAreMadeAbsoluteAndAMissingProgramIsAccepted) {
    write_text(root_ / "lib" / "custom.dll", "dll");
    write_text(root_ / "lib" / "custom.ico", "ico");
    // Relative to the folder the tool is started from, which it shares with this test.
    const fs::path dll = fs::relative(root_ / "lib" / "custom.dll", fs::current_path());
    const fs::path icon = fs::relative(root_ / "lib" / "custom.ico", fs::current_path());
    // An absolute path here would make the checks below pass without testing any conversion.
    ASSERT_TRUE(dll.is_relative());

    // Unlike the library, the program need not exist: its path is stored without a check.
    const auto r = run("pelmarin_com_reg", {"install", "--dll", dll.string(), "--exe", "/no/such/pelmarin.exe", "--icon",
                                            icon.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The current folder is put in front without tidying the result. From /b, a library at
    // /t/lib/custom.dll is given as ../t/lib/custom.dll and reported as /b/../t/lib/custom.dll.
    EXPECT_EQ(r.out, "COM DLL registered (HKCU): " + (fs::current_path() / dll).string() + "\n");
    const std::string text = registry();
    EXPECT_NE(text.find("@=\"" + (fs::current_path() / dll).string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Icon\"=\"" + (fs::current_path() / icon).string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("@=\"\\\"/no/such/pelmarin.exe\\\" import --process \\\"%1\\\"\"\n"), std::string::npos) << text;
}

TEST_F(ComRegRun, DefaultsAndRelativePathsAreAnchoredInTheCurrentFolder) {
    const fs::path program = tool(false);
    const fs::path work = root_ / "work";
    write_text(work / "pelmarin.ico", "ico");
    // Must be set before the run. It differs from the tool's own folder, so the checks can tell
    // which of the two a path was anchored in.
    working_folder_ = work;

    const auto r = com_reg(program, {"install", "--exe", "bin/pelmarin"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = registry();
    // No icon beside the tool: the one in the current folder, by its full path.
    EXPECT_NE(text.find("\"Icon\"=\"" + (work / "pelmarin.ico").string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("@=\"\\\"" + (work / "bin" / "pelmarin").string() + "\\\" import --process \\\"%1\\\"\"\n"),
              std::string::npos)
        << text;
}

TEST_F(ComRegRun, AVerbCommandThatCannotBeWrittenIsAnError) {
    const fs::path program = tool(false);
    // The size of a complete registration with a short program path bounds every write before
    // the verb command; a long program path then makes only that last write too large.
    ASSERT_EQ(com_reg(program, {"install", "--exe", "/p"}).exit_code, 0);
    const auto complete = fs::file_size(registry_file());
    // The limited run has to start from nothing; otherwise the verb command of this first install
    // would still be in the file.
    fs::remove(registry_file());
    const std::string long_exe = "/" + std::string(20000, 'p');
    // If the complete file has 1500 bytes, the limit is 6500: enough for every earlier write, but
    // not for a command holding a path of 20001 characters.
    const std::string limit = "--fsize=" + std::to_string(complete + 5000);

    // An ignored SIGXFSZ turns the oversized write into a plain EFBIG failure.
    const auto r = run("/bin/sh", {"-c", "trap '' XFSZ; exec prlimit \"$0\" \"$@\"", limit, "--", program.string(),
                                   "install", "--exe", long_exe});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ERROR: failed to set verb command: ")) << r.err;
    EXPECT_NE(r.err.find("(os error 1016)"), std::string::npos) << r.err;
    // Nothing is rolled back: the verb's title and the empty command key stay, and only the
    // command value is missing.
    const std::string text = registry();
    EXPECT_NE(text.find("@=\"Add to Pelmarin\""), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Classes\\*\\shell\\Pelmarin\\command]\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("import --process"), std::string::npos) << text;
}

TEST_F(ComRegRun, ASecondInstallKeepsAnIconItCannotFind) {
    const fs::path program = tool();
    const fs::path dir = program.parent_path();
    ASSERT_EQ(com_reg(program, {"install"}).exit_code, 0);
    fs::remove(dir / "pelmarin.ico");
    const auto r = com_reg(program, {"install", "--exe", (root_ / "other" / "pelmarin").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The icon value from the first install survives although its file is gone, while the command
    // now names the new program.
    EXPECT_EQ(registry(), installed_text(dir, (root_ / "other" / "pelmarin").string()));
}

TEST_F(ComRegRun, RefusedKeysStopInstallWhereTheyAre) {
    const fs::path program = tool(false);
    const fs::path dir = program.parent_path();
    const std::string denied = "Access is denied. (os error 5)";
    // The two flags tell whether the class name and the verb title were already written when the
    // refused key stopped the install.
    struct Case {
        std::string key;
        std::string error;
        bool clsid_written;
        bool verb_written;
    };
    // Rows follow the order in which install creates its keys, each refusing a later one. Refusing
    // InprocServer32, for example, leaves the class name written but no verb.
    const std::vector<Case> cases = {
        {"Software\\Classes\\CLSID", "ERROR: failed to create CLSID key: " + denied, false, false},
        {std::string("Software\\Classes\\CLSID\\") + kClsid + "\\InprocServer32",
         "ERROR: failed to create InprocServer32 key: " + denied, true, false},
        {"Software\\Classes\\*\\shell\\Pelmarin", "ERROR: failed to create shell verb key: " + denied, true, false},
        {"Software\\Classes\\*\\shell\\Pelmarin\\command", "ERROR: failed to create verb command key: " + denied, true,
         true},
    };
    for (const Case& c : cases) {
        // Each round starts without a registry file. Removing one that does not exist is no error,
        // so the first round passes too.
        fs::remove(registry_file());
        const auto r = com_reg(program, {"install"}, {{"PELMARIN_REGISTRY_DENY", c.key}});
        EXPECT_EQ(r.exit_code, 1) << c.key;
        EXPECT_EQ(r.out, "") << c.key;
        EXPECT_EQ(r.err, c.error + "\n") << c.key;
        const std::string text = registry();
        EXPECT_EQ(text.find("@=\"Pelmarin Explorer Command\"") != std::string::npos, c.clsid_written) << c.key << text;
        EXPECT_EQ(text.find("@=\"Add to Pelmarin\"") != std::string::npos, c.verb_written) << c.key << text;
        // The command value is written last, so it is absent in every case.
        EXPECT_EQ(text.find("import --process"), std::string::npos) << c.key;
    }
    (void)dir;
}

TEST_F(ComRegRun, UninstallReportsEveryKeyItCouldNotRemove) {
    const fs::path program = tool();
    const std::string clsid_key = std::string("HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\") + kClsid;
    const std::string verb_key = "HKEY_CURRENT_USER\\Software\\Classes\\*\\shell\\Pelmarin";
    const std::string denied = "Access is denied. (os error 5)";
    // An empty err means the exact text is not fixed by the table, and the messages are checked
    // piece by piece instead.
    struct Case {
        std::string name;
        std::vector<std::string> command;  // what runs the tool's uninstall
        std::vector<platform::EnvChange> env;
        std::string err;
        bool clsid_left;
        bool verb_left;
    };
    // The registry file, already written once, can then not grow past a few bytes.
    const std::vector<std::string> size_limited = {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit \"$0\" \"$@\"",
                                                   "--fsize=10", "--", program.string(), "uninstall"};
    // A failure on the class does not stop the attempt on the verb. Refusing InprocServer32 keeps
    // the class but still removes the verb, and refusing Software\Classes gives two errors, class
    // first.
    const std::vector<Case> cases = {
        {"the user's classes refused", {program.string(), "uninstall"}, {{"PELMARIN_REGISTRY_DENY", "Software\\Classes"}},
         "ERROR: failed to remove " + clsid_key + ": " + denied + "\nERROR: failed to remove " + verb_key + ": " +
             denied + "\n",
         true, true},
        {"a key below the class refused",
         {program.string(), "uninstall"},
         {{"PELMARIN_REGISTRY_DENY", std::string("Software\\Classes\\CLSID\\") + kClsid + "\\InprocServer32"}},
         "ERROR: failed to remove " + clsid_key + ": " + denied + "\n", true, false},
        {"the verb's command refused",
         {program.string(), "uninstall"},
         {{"PELMARIN_REGISTRY_DENY", "Software\\Classes\\*\\shell\\Pelmarin\\command"}},
         "ERROR: failed to remove " + verb_key + ": " + denied + "\n", false, true},
        {"the registry file cannot be written", size_limited, {}, "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(registry_file());
        // Runs without the case's limits, so each uninstall faces a complete registration.
        ASSERT_EQ(com_reg(program, {"install"}).exit_code, 0);
        // The first element of the command is the program to start, the rest are its arguments.
        const std::vector<std::string> args(c.command.begin() + 1, c.command.end());
        const auto r = run(c.command[0], args, c.env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        if (c.err.empty()) {
            // Both keys, each with the store's own failure.
            EXPECT_TRUE(r.err.starts_with("ERROR: failed to remove " + clsid_key + ": ")) << r.err;
            EXPECT_NE(r.err.find("\nERROR: failed to remove " + verb_key + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("(os error 1016)"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        // Run without the refusal, so it shows what is really left in the registry.
        const auto status = com_reg(program, {"status"});
        EXPECT_EQ(status.out.starts_with("COM registration: registered\n"), c.clsid_left) << status.out;
        EXPECT_EQ(status.out.find("Explorer verb: not registered") == std::string::npos, c.verb_left) << status.out;
    }
}

TEST_F(ComRegRun, StatusAfterTheMenuInstallAndForAllUsers) {
    const fs::path program = tool();
    ASSERT_EQ(com_reg(program, {"install"}).exit_code, 0);
    // The menu install takes the verb away but leaves the class, so status then reports a library
    // without a verb.
    ASSERT_EQ(pelmarin({"explorer", "install"}).exit_code, 0);
    auto r = com_reg(program, {"status"});
    EXPECT_EQ(r.out, "COM registration: registered\nDLL path: " + (program.parent_path() / "pelmarin_com.dll").string() +
                         "\nExplorer verb: not registered\n");

    // A registration for every user is seen through the merged view and outlives uninstall.
    const std::string machine = std::string("\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\") + kClsid +
                                "\\InprocServer32]\n@=\"C:\\\\Program Files\\\\pelmarin_com.dll\"\n"
                                "\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\*\\shell\\Pelmarin]\n@=\"Add to Pelmarin\"\n";
    // Replaces the whole file, so no registration for the current user is left and what status
    // finds can only come from the machine keys. This verb has no handler value, hence no such
    // line below.
    write_text(registry_file(), kFreshProfileText + machine);
    r = com_reg(program, {"status"});
    EXPECT_EQ(r.out, "COM registration: registered\nDLL path: C:\\Program Files\\pelmarin_com.dll\n"
                     "Explorer verb: Add to Pelmarin\n");
    r = com_reg(program, {"uninstall"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "COM registration removed\n");
    // The file stores backslashes doubled, whereas status printed them single.
    EXPECT_NE(registry().find("C:\\\\Program Files\\\\pelmarin_com.dll"), std::string::npos);
}

TEST_F(ComRegRun, CommandLineErrorsAndHelp) {
    // With no command the help goes to the error stream with exit code 2; an explicit --help
    // prints to standard output and exits with 0.
    auto r = run("pelmarin_com_reg", {});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Register/unregister Pelmarin Windows 11 Explorer COM DLL"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Register the COM DLL for Explorer integration"), std::string::npos) << r.err;

    // There is no version option, so --version is refused like an unknown command, a missing value
    // or a surplus argument.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"install", "--dll"},
                                                 {"frobnicate"}, {"status", "extra"}}) {
        r = run("pelmarin_com_reg", args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_FALSE(r.err.empty()) << args[0];
    }
    EXPECT_NE(run("pelmarin_com_reg", {"--version"}).err.find("--version"), std::string::npos);

    r = run("pelmarin_com_reg", {"install", "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Path to pelmarin.exe (used for the fallback shell command)"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(registry_file()));
}

}  // namespace
}  // namespace pelmarin
