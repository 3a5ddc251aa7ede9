// Runs the built programs in temporary app-data folders and checks what they print, their
// exit codes and that nothing is written where a run must not write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process.hpp"
#include "platform/uuid.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

// The macro has to be defined by the build as the folder that holds both programs; without it the
// test does not compile.
const fs::path kBinaryDir = PELMARIN_BINARY_DIR;

// Gives each test an empty temporary folder and runs the programs with their default locations
// pointed into it, so that a write to the given app-data folder or to one of those defaults can be
// found by listing one tree.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh UUID in the name keeps tests that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("pelmarin-e2e-" + platform::new_uuid_v4());
        fs::create_directories(root_);
        // Only the path is set. The folder is not created, so its later presence means that a
        // program, or the test itself, made it.
        app_data_ = root_ / "data";
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw, so a file that cannot be deleted does not turn a
        // passed test into a failed one.
        fs::remove_all(root_, ignored);
    }

    // Every default location the programs could fall back to lies inside root_.
    platform::ProcessOutput run(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {(kBinaryDir / program).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto result = platform::run_process_capture(
            argv, {{"PELMARIN_APP_DATA_DIR", (root_ / "default-data").string()},
                   {"HOME", (root_ / "home").string()},
                   {"XDG_DATA_HOME", (root_ / "xdg").string()},
                   {"PELMARIN_LOG", ""},
                   {"NO_COLOR", "1"}});
        // When the program cannot be started, the test is marked as failed and the caller gets
        // exit code -1 with empty output, so its own checks can go on without reading a result
        // that is not there.
        EXPECT_TRUE(result.ok()) << result.error().full_message();
        return result.ok() ? *result : platform::ProcessOutput{-1, {}, {}};
    }

    // Puts the option before the command: {"jobs"} becomes --app-data-dir, the path, jobs. The
    // arguments are taken by value, so the caller's list stays as it was.
    std::vector<std::string> with_app_data(std::vector<std::string> args) {
        args.insert(args.begin(), {"--app-data-dir", app_data_.string()});
        return args;
    }

    // Must run before a test creates files of its own, because any entry below root_ counts, an
    // empty folder included. SetUp has to have created root_, or the iterator would throw.
    void expect_nothing_written() {
        std::vector<std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(root_)) entries.push_back(e.path().string());
        EXPECT_TRUE(entries.empty()) << testing::PrintToString(entries);
    }

    fs::path root_;
    fs::path app_data_;
};

// Both programs share one command line: the usage text and the version line say "pelmarin" for
// either of them.
const char* const kPrograms[] = {"pelmarin", "pelmarinw"};

// The same kind of text as --help, but a call without a command counts as wrong usage: it goes to
// standard error with 2, and standard output stays empty for whoever reads it.
TEST_F(ProgramRun, NoArgumentsPrintHelpOnStandardErrorWith2) {
    for (const char* program : kPrograms) {
        const auto r = run(program, {});
        EXPECT_EQ(r.exit_code, 2) << program;
        EXPECT_EQ(r.out, "") << program;
        EXPECT_NE(r.err.find("Usage: pelmarin"), std::string::npos) << program << r.err;
    }
    expect_nothing_written();
}

TEST_F(ProgramRun, HelpGoesToStandardOutputWith0) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, "Windows Pelmarin agent"},
        {{"help"}, "Windows Pelmarin agent"},
        {{"help", "import"}, "Comma-separated tags to inject into frontmatter"},
        {with_app_data({"jobs", "list", "--help"}), "Maximum batches to show"},
    };
    for (const char* program : kPrograms) {
        for (const auto& [args, expected] : cases) {
            const auto r = run(program, args);
            EXPECT_EQ(r.exit_code, 0) << program << testing::PrintToString(args);
            EXPECT_EQ(r.err, "") << program << testing::PrintToString(args);
            EXPECT_NE(r.out.find(expected), std::string::npos) << program << r.out;
        }
    }
    expect_nothing_written();
}

TEST_F(ProgramRun, UsageErrorsGoToStandardErrorWith2AndTouchNothing) {
    // Each entry breaks the syntax in its own way, such as a missing subcommand, an unknown
    // option, a number in hexadecimal form or a surplus argument. Most name an app-data folder
    // that does not exist, so creating it before the arguments are checked would be noticed.
    const std::vector<std::vector<std::string>> cases = {
        with_app_data({"jobs"}),
        with_app_data({"import", "--nope"}),
        with_app_data({"jobs", "list", "--limit", "0x10"}),
        with_app_data({"watch", "--path", "a", "b"}),
        with_app_data({"obsidian", "open", "note.md"}),
        {"service", "run", "--app-data-dir", app_data_.string(), "extra"},
    };
    for (const char* program : kPrograms) {
        for (const auto& args : cases) {
            const auto r = run(program, args);
            EXPECT_EQ(r.exit_code, 2) << program << testing::PrintToString(args);
            EXPECT_EQ(r.out, "") << program << testing::PrintToString(args);
            EXPECT_NE(r.err, "") << program << testing::PrintToString(args);
            // Usage errors come in the parser's own form. The "ERROR [code]" prefix belongs to
            // commands that were started and then failed.
            EXPECT_EQ(r.err.find("ERROR ["), std::string::npos) << r.err;
        }
    }
    expect_nothing_written();
}

TEST_F(ProgramRun, MisspelledCommandGetsASuggestion) {
    const auto r = run("pelmarin", with_app_data({"imprt", "a.txt"}));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("'import'"), std::string::npos) << r.err;
    expect_nothing_written();
}

TEST_F(ProgramRun, VersionPrintsTheVersionLineWithoutReadingConfiguration) {
    for (const char* program : kPrograms) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"version"}, std::vector<std::string>{"--version"},
              std::vector<std::string>{"-V"}}) {
            const auto r = run(program, args);
            EXPECT_EQ(r.exit_code, 0) << program;
            EXPECT_EQ(r.out, "pelmarin 2.1.1\n") << program;
            EXPECT_EQ(r.err, "") << program;
        }
    }
    // Checked here and not at the end, because the test itself writes a file below root_ next.
    expect_nothing_written();

    // An unreadable configuration does not matter either, and stays as it is.
    fs::create_directories(app_data_);
    // The bracket is never closed, so any attempt to parse this as TOML would fail.
    const std::string broken = "this is [not toml\n";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // program starts.
    std::ofstream(app_data_ / "config.toml") << broken;
    const auto r = run("pelmarin", {"--app-data-dir", app_data_.string(), "version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "pelmarin 2.1.1\n");
    std::stringstream kept;
    kept << std::ifstream(app_data_ / "config.toml").rdbuf();
    EXPECT_EQ(kept.str(), broken);
    // The broken file is still the sole entry, so no log folder or other file was added beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(app_data_), fs::directory_iterator()), 1);
}

TEST_F(ProgramRun, HiddenOptionAndSubcommandsAreAcceptedButNotListed) {
    for (const char* program : kPrograms) {
        // The hidden option is accepted both after the command and before it.
        EXPECT_EQ(run(program, {"version", "--app-data-dir", app_data_.string()}).exit_code, 0);
        EXPECT_EQ(run(program, {"--app-data-dir", app_data_.string(), "version"}).exit_code, 0);
        EXPECT_EQ(run(program, {"explorer", "run-import", "--help"}).exit_code, 0);
        EXPECT_EQ(run(program, {"service", "run", "--help"}).exit_code, 0);

        const auto root_help = run(program, {"--help"});
        EXPECT_EQ(root_help.out.find("app-data-dir"), std::string::npos);
        const auto explorer_help = run(program, {"explorer", "--help"});
        EXPECT_EQ(explorer_help.exit_code, 0);
        EXPECT_EQ(explorer_help.out.find("run-import"), std::string::npos);
        EXPECT_EQ(explorer_help.out.find("com-feasibility"), std::string::npos);
        // A subcommand that is listed shows that the help text really was printed; with empty
        // output the absence checks above would pass as well.
        EXPECT_NE(explorer_help.out.find("uninstall"), std::string::npos);
    }
    expect_nothing_written();
}

TEST_F(ProgramRun, FileLoggingFailureEndsTheRunBeforeTheCommand) {
    // A plain file stands where the app-data folder should be, so a "logs" folder cannot be
    // created below it, whatever the user's rights are.
    std::ofstream(root_ / "plain-file") << "x";
    const auto r = run("pelmarinw", {"--app-data-dir", (root_ / "plain-file").string(), "tray"});
    EXPECT_EQ(r.exit_code, 1);
    // rfind with position 0 matches only at the start of the output. The check stops after the
    // colon because the system's own error text follows.
    EXPECT_EQ(r.err.rfind("ERROR [1]: failed to create log directory " + (root_ / "plain-file" / "logs").string() + ": ", 0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find("not available yet"), std::string::npos);
}

TEST_F(ProgramRun, ServiceRunLogsIntoTheGivenAppDataFolder) {
    const auto r = run("pelmarin", with_app_data({"service", "run"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(fs::is_directory(app_data_ / "logs"));
    EXPECT_FALSE(fs::exists(app_data_ / "config.toml"));
}

}  // namespace
}  // namespace pelmarin
