// doctor run by the built program on a fresh, a broken and a repaired app-data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "support/program_run.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

// Wraps runs of the built program and the text they should print. Most tests compare the whole
// output, so the shared pieces below must follow the order in which doctor prints its findings:
// heading, target, subfolders, menu, routing, PATH.
class DoctorRun : public testing::ProgramRunFixture {
protected:
    // PATH holds one folder; with `with_program` it holds a "pelmarin" file.
    platform::ProcessOutput doctor(std::vector<std::string> flags, bool with_program = false) {
        // The test's own folder replaces the PATH of the machine, so an installed pelmarin cannot
        // change the result. An empty file is enough to be found. It stays in place, so later
        // calls in the same test would find it too.
        const fs::path bin = root_ / "bin";
        fs::create_directories(bin);
        if (with_program) write_text(bin / "pelmarin", "");
        std::vector<std::string> args = {"doctor"};
        args.insert(args.end(), flags.begin(), flags.end());
        return pelmarin(args, {{"PATH", bin.string()}});
    }

    // Path text inside the app-data folder. Without an argument the result ends in a separator,
    // because joining a path with an empty one adds it.
    std::string a(const std::string& rest = "") const { return (app_data_ / rest).string(); }

    // The lines that open the report whatever the state of the targets. The schema number is
    // written out, so a new database migration means changing it here.
    std::string heading() const {
        return "Config dir: " + app_data_.string() + "\nDatabase: " + a("data/pelmarin.db") + "\n[OK] Config file: " +
               a("config.toml") + "\n[OK] Database schema: Schema version: 7 (up to date)\n";
    }

    // Adds text after the first target of the configuration the first run created.
    void edit_config(const std::string& from, const std::string& to) {
        // The configuration does not exist until the program has run once, so a harmless command
        // creates it first.
        if (!fs::exists(app_data_ / "config.toml")) pelmarin({"config", "show"});
        std::string config = read_text(app_data_ / "config.toml");
        const auto at = config.find(from);
        // Only the first match is replaced, which for the status line is the default target's. To
        // add text, callers repeat the searched text at the start of the new one. A failed ASSERT
        // leaves this helper only, and the calling test goes on.
        ASSERT_NE(at, std::string::npos) << from;
        config.replace(at, from.size(), to);
        write_text(app_data_ / "config.toml", config);
    }
};

constexpr const char* kMenuWarning =
    "[WARN] Explorer context menu: not registered\n  Hint: Run: pelmarin explorer install\n";
// The folder to add to PATH is the one that holds the program that ran.
const std::string kProgramFolder = fs::weakly_canonical(PELMARIN_BINARY_DIR).string();
// Built from kProgramFolder, so it must stay below it: globals in one source file are initialized
// in the order of their definitions.
const std::string kPathWarning =
    "[WARN] PATH: pelmarin not found on PATH\n  Hint: Add " + kProgramFolder + " to your PATH\n";

TEST_F(DoctorRun, FreshFolderLacksOnlyTheTargetFolderUntilFixed) {
    // The missing target folder is the one failure and it alone gives exit code 1. The second run
    // prints the same two warnings and ends with 0, so warnings do not count. Findings go to
    // standard output even when the run fails.
    auto r = doctor({});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, heading() + "Default target: default\nPath: " + a("vault") + "\n[FAIL] Target directory: missing: " +
                         a("vault") +
                         "\n  Hint: Run: pelmarin doctor --fix or pelmarin config set-target <existing-directory>\n" +
                         kMenuWarning + kPathWarning);
    // Without --fix, doctor reports the missing folder but must not create it.
    EXPECT_FALSE(fs::exists(app_data_ / "vault"));

    r = doctor({"--fix"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, heading() + "Default target: default\nPath: " + a("vault") + "\n[OK] Target directory: " + a("vault") +
                         "\n" + kMenuWarning + kPathWarning);
    EXPECT_TRUE(fs::is_directory(app_data_ / "vault"));
    EXPECT_TRUE(tree(app_data_ / "vault").empty()) << "the probe file is removed again";
}

TEST_F(DoctorRun, HealthyInstallationWithTheMenuAndTheProgramOnPath) {
    // Made by hand so that the target check passes without --fix.
    fs::create_directories(app_data_ / "vault");
    ASSERT_EQ(pelmarin({"explorer", "install"}).exit_code, 0);
    // The schema is already current, so --migrate has nothing to apply and the heading stays the
    // same.
    const auto r = doctor({"--migrate"}, true);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, heading() + "Default target: default\nPath: " + a("vault") + "\n[OK] Target directory: " + a("vault") +
                         "\n[OK] Explorer context menu: registered\n[OK] PATH: pelmarin found\n");
}

TEST_F(DoctorRun, BrokenFolderReportsEveryProblemAndFixRepairsWhatItCan) {
    fs::create_directories(app_data_ / "vault");
    write_text(root_ / "notes-file", "not a folder");
    // Inserted in place of the first status line, so the first two lines still belong to the
    // default target and the rest opens new tables. The other targets are wrong in one way each: a
    // blank subfolder, an absolute one, and one that names the regular file made above. The
    // archived target lacks its subfolder too but must not appear in the report.
    const std::string more_targets =
        "status = \"active\"\n"
        "default_subfolder = \"inbox/new\"\n"
        "\n[[targets]]\ntarget_id = \"blank\"\nname = \"blank\"\nroot_path = \"" + (root_ / "b").string() +
        "\"\nstatus = \"active\"\ndefault_subfolder = \"  \"\n"
        "\n[[targets]]\ntarget_id = \"abs\"\nname = \"abs\"\nroot_path = \"" + (root_ / "c").string() +
        "\"\nstatus = \"active\"\ndefault_subfolder = \"/etc\"\n"
        "\n[[targets]]\ntarget_id = \"file\"\nname = \"file\"\nroot_path = \"" + root_.string() +
        "\"\nstatus = \"active\"\ndefault_subfolder = \"notes-file\"\n"
        "\n[[targets]]\ntarget_id = \"old\"\nname = \"old\"\nroot_path = \"" + (root_ / "d").string() +
        "\"\nstatus = \"archived\"\ndefault_subfolder = \"missing\"\n"
        "\n[[routing]]\nextensions = [\"pdf\"]\ntarget = \"papers\"\n";
    edit_config("status = \"active\"\n", more_targets);

    const std::string before_fix =
        heading() + "Default target: default\nPath: " + a("vault") + "\n[OK] Target directory: " + a("vault") + "\n";
    // Reported in the order of the configuration. The roots b and c do not exist either, yet no
    // line says so: the directory check covers the default target alone.
    const std::string other_subfolders =
        "[FAIL] Subfolder: target 'blank' has empty default_subfolder\n"
        "  Hint: Edit config.toml and set a non-empty default_subfolder, or remove it\n"
        "[FAIL] Subfolder: target 'abs' default_subfolder must be relative: /etc\n"
        "  Hint: Edit config.toml and use a relative path like 'inbox'\n"
        "[FAIL] Subfolder: target 'file' subfolder exists but is not a directory: " +
        (root_ / "notes-file").string() +
        "\n  Hint: Remove the file or change default_subfolder in config.toml\n";
    // The conversion to std::string is needed because two character pointers cannot be joined with
    // a plus sign.
    const std::string tail = std::string(kMenuWarning) +
                             "[WARN] Routing: routing rule references missing target 'papers'\n"
                             "  Hint: Run: pelmarin targets add <name> <path> or update config.toml\n" +
                             kPathWarning;

    auto r = doctor({});
    EXPECT_EQ(r.exit_code, 1);
    // A subfolder that is merely missing is a warning, since --fix can create it.
    EXPECT_EQ(r.out, before_fix + "[WARN] Subfolder: target 'default' subfolder does not exist: " + a("vault/inbox/new") +
                         "\n  Hint: Run: pelmarin doctor --fix to create it\n" + other_subfolders + tail);

    r = doctor({"--fix"});
    // Still 1: the three remaining failures need an edit of config.toml, which --fix leaves to the
    // user.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, before_fix + "[OK] Subfolder: target 'default' created: " + a("vault/inbox/new") + "\n" +
                         other_subfolders + tail);
    EXPECT_TRUE(fs::is_directory(app_data_ / "vault" / "inbox" / "new"));

    // The third run shows that the repair lasts: the folder is now reported as present, without
    // the word "created".
    r = doctor({});
    EXPECT_EQ(r.out, before_fix + "[OK] Subfolder: target 'default': " + a("vault/inbox/new") + "\n" + other_subfolders +
                         tail);
}

// A subfolder that the copy step refuses is no folder for the fix to make either: it would be
// made outside the target, two levels above the vault.
TEST_F(DoctorRun, ASubfolderThatLeavesTheTargetIsAFailureAndIsNotCreated) {
    fs::create_directories(app_data_ / "vault");
    edit_config("status = \"active\"\n", "status = \"active\"\ndefault_subfolder = \"../../escape\"\n");
    // Where the folder would land if the dots were followed. With app data in /r/app, the path
    // /r/app/vault/../../escape becomes /r/escape.
    const fs::path escaped = (app_data_ / "vault" / "../../escape").lexically_normal();
    // The expected text is the same in both rounds, so --fix may neither repair this nor report it
    // differently.
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        const auto r = doctor(fix ? std::vector<std::string>{"--fix"} : std::vector<std::string>{});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, heading() + "Default target: default\nPath: " + a("vault") + "\n[OK] Target directory: " +
                             a("vault") +
                             "\n[FAIL] Subfolder: subfolder escapes target root: ../../escape\n"
                             "  Hint: Edit config.toml and use a relative path like 'inbox'\n" +
                             kMenuWarning + kPathWarning);
        EXPECT_FALSE(fs::exists(escaped));
    }
}

// Not a Windows folder on Linux: a user can act on the hint as printed.
TEST_F(DoctorRun, ThePathHintNamesTheFolderOfTheRunningProgram) {
    const auto r = doctor({});
    EXPECT_NE(r.out.find("[WARN] PATH: pelmarin not found on PATH\n  Hint: Add " + kProgramFolder + " to your PATH\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("%LOCALAPPDATA%"), std::string::npos) << r.out;
}

// A link below the root leads out of the target: the fix makes nothing beyond it and the write
// test writes nothing there, with or without --fix, whether or not the folder exists beyond it.
TEST_F(DoctorRun, ALinkBelowTheRootIsAFailureAndNothingIsMadeOrWrittenBeyondIt) {
    // One link sits directly below the root and one inside a real folder, so checking just the
    // first part of a subfolder would miss the second.
    const fs::path vault = app_data_ / "vault";
    const fs::path outside = root_ / "outside";
    fs::create_directories(vault / "real");
    fs::create_directories(outside / "there");
    fs::create_directory_symlink(outside, vault / "lnk");
    fs::create_directory_symlink(outside, vault / "real" / "lnk");
    struct Case {
        const char* subfolder;
        fs::path beyond;  // where the subfolder would be, outside the target
    };
    // The rows cover a missing and an existing folder behind a link, the link itself, and a
    // missing folder below an existing one.
    const Case cases[] = {
        {"lnk/sub", outside / "sub"},
        {"lnk/there", outside / "there"},
        {"lnk", outside},
        {"real/lnk/there/deeper", outside / "there" / "deeper"},
        {"real/lnk/there", outside / "there"},
    };
    // Holds the subfolder now in the file. The first round adds the setting, and later rounds
    // replace its value, because TOML does not allow the same key twice in one table.
    std::string previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subfolder);
        if (previous.empty()) {
            edit_config("status = \"active\"\n",
                        "status = \"active\"\ndefault_subfolder = \"" + std::string(c.subfolder) + "\"\n");
        } else {
            edit_config("default_subfolder = \"" + previous + "\"",
                        "default_subfolder = \"" + std::string(c.subfolder) + "\"");
        }
        previous = c.subfolder;
        for (const bool fix : {false, true}) {
            SCOPED_TRACE(fix);
            // A probe written and removed again changes its folder's modification time.
            const bool existed = fs::exists(c.beyond);
            std::optional<fs::file_time_type> stamp;
            if (existed) {
                // Moved 1000 hours into the past, so that a probe written now changes the time
                // visibly. With a fresh stamp, a write within the clock's resolution could go
                // unnoticed.
                stamp = fs::last_write_time(c.beyond) - std::chrono::hours(1000);
                fs::last_write_time(c.beyond, *stamp);
            }
            const auto r = doctor(fix ? std::vector<std::string>{"--fix"} : std::vector<std::string>{});
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, heading() + "Default target: default\nPath: " + a("vault") + "\n[OK] Target directory: " +
                                 a("vault") + "\n[FAIL] Subfolder: subfolder escapes target root: " + c.subfolder +
                                 "\n  Hint: Edit config.toml and use a relative path like 'inbox'\n" + kMenuWarning +
                                 kPathWarning);
            // Compared with the state before the run, so the check holds both for folders that
            // were there and for those that must not appear.
            EXPECT_EQ(fs::exists(c.beyond), existed) << "made outside the target";
            if (existed) EXPECT_EQ(fs::last_write_time(c.beyond), *stamp) << "a probe was written outside the target";
        }
    }
    // After all rounds the outside folder holds only what the test put there, so no run left a new
    // folder or a probe file behind.
    EXPECT_EQ(tree(outside), std::vector<std::string>{"there"});
}

// The root itself may be a link (a vault kept on another disk): its subfolders are made and
// probed in the folder it leads to.
TEST_F(DoctorRun, ARootThatIsALinkStillHasItsSubfolderMade) {
    const fs::path real = root_ / "real-vault";
    fs::create_directories(real);
    // The program has not run yet, so the app-data folder is made here; the link needs an existing
    // parent. It must be in place before edit_config starts the program for the first time.
    fs::create_directories(app_data_);
    fs::create_directory_symlink(real, app_data_ / "vault");
    edit_config("status = \"active\"\n", "status = \"active\"\ndefault_subfolder = \"inbox/new\"\n");
    // The report names the path through the link, as configured, and not the folder it leads to.
    const std::string before =
        heading() + "Default target: default\nPath: " + a("vault") + "\n[OK] Target directory: " + a("vault") + "\n";

    auto r = doctor({"--fix"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, before + "[OK] Subfolder: target 'default' created: " + a("vault/inbox/new") + "\n" + kMenuWarning +
                         kPathWarning);
    EXPECT_TRUE(fs::is_directory(real / "inbox" / "new"));

    r = doctor({});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, before + "[OK] Subfolder: target 'default': " + a("vault/inbox/new") + "\n" + kMenuWarning +
                         kPathWarning);
    EXPECT_EQ(tree(real), (std::vector<std::string>{"inbox", "inbox/new"})) << "the probe is removed again";
}

TEST_F(DoctorRun, ArchivedDefaultTargetSkipsItsFolderCheck) {
    // Only the first status line changes, which makes the default target the archived one. The
    // report then has neither its path nor a directory line, but the menu and PATH checks still
    // run.
    edit_config("status = \"active\"\n", "status = \"archived\"\n");
    const auto r = doctor({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, heading() +
                         "[FAIL] Default target: Target 'default' is archived and cannot be used.\n"
                         "  Hint: Run: pelmarin config set-target <path>\n" +
                         kMenuWarning + kPathWarning);
}

TEST_F(DoctorRun, TargetPathThatIsAFile) {
    write_text(app_data_ / "vault", "a file");
    // Even with --fix the file is kept and reported. The hint offers only another directory, since
    // running the fix again would not help.
    const auto r = doctor({"--fix"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("[FAIL] Target directory: path exists but is not a directory: " + a("vault") +
                         "\n  Hint: Run: pelmarin config set-target <existing-directory>\n"),
              std::string::npos)
        << r.out;
}

TEST_F(DoctorRun, ChineseFramesKeepEnglishDetails) {
    fs::create_directories(app_data_ / "vault");
    // Placed right below the table's heading, so that the key belongs to [import] and not to a
    // later table.
    edit_config("[import]", "[import]\nlanguage = \"zh-CN\"");
    const auto r = doctor({}, true);
    EXPECT_EQ(r.exit_code, 0);
    // Labels, status marks and the word for hint are translated, while the names of the checks,
    // their details and the commands to type stay in English. With the program on PATH only the
    // menu warning is left, hence exit code 0.
    EXPECT_NE(r.out.find("配置目录: " + app_data_.string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[警告] Explorer context menu: not registered\n  提示: Run: pelmarin explorer install\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[通过] PATH: pelmarin found\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace pelmarin
