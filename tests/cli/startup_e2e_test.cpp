// What the programs load before a handler runs, and what they do when that fails.
#include <gtest/gtest.h>

#include "support/program_run.hpp"

namespace pelmarin {
namespace {

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class StartupRun : public testing::ProgramRunFixture {};

// The hint must be the whole of standard error, with no "ERROR [1]:" prefix, although the exit
// code is 1.
TEST_F(StartupRun, ConsoleTrayPrintsTheHintInTheConfiguredLanguageWithoutErrorLine) {
    auto r = pelmarin({"tray", "--minimized"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Tray mode requires pelmarinw.exe. Use: pelmarinw tray\n");
    // Loaded for the language, so created with defaults.
    EXPECT_TRUE(std::filesystem::exists(app_data_ / "config.toml"));
    // The database lives under data, so a missing folder shows that the command ended before
    // opening it.
    EXPECT_FALSE(std::filesystem::exists(app_data_ / "data"));

    std::string config = read_text(app_data_ / "config.toml");
    // Replaces the 8 characters of "[import]" with the same header plus a language line, so the
    // key lands inside that table. If the header were absent, find would give npos and replace
    // would throw.
    config.replace(config.find("[import]"), 8, "[import]\nlanguage = \"zh-CN\"");
    write_text(app_data_ / "config.toml", config);
    r = pelmarin({"tray"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "托盘模式需要 pelmarinw.exe。请使用: pelmarinw tray\n");
}

// A configuration deep enough to overflow the TOML reader's stack ended every command with a
// crash; it is an error that names the file and the place, and the file stays as it is.
TEST_F(StartupRun, ADeeplyNestedConfigurationIsAnErrorNotACrash) {
    // Builds a dotted key of 50000 segments, 99999 characters long. The loop below uses it as a
    // key and as a table header, then tries 50000 unclosed arrays.
    std::string key = "a";
    for (int i = 1; i < 50000; ++i) key += ".a";
    for (const std::string& deep : {key + " = 1\n", "[" + key + "]\n", "x = " + std::string(50000, '[') + "\n"}) {
        SCOPED_TRACE(deep.substr(0, 20));
        write_text(app_data_ / "config.toml", deep);
        auto r = pelmarin({"jobs", "list"});
        EXPECT_EQ(r.exit_code, 1);
        // The check stops before the column number, so one expectation serves all three inputs.
        EXPECT_NE(r.err.find("failed to parse " + (app_data_ / "config.toml").string() +
                             ": TOML parse error at line 1, column "),
                  std::string::npos)
            << r.err.substr(0, 500);
        EXPECT_NE(r.err.find("\nnested too deeply"), std::string::npos) << r.err.substr(0, 500);
        // The offending line is at least 50000 characters long, so this bound fails if the message
        // quotes it whole.
        EXPECT_LT(r.err.size(), 1000u);
        EXPECT_EQ(read_text(app_data_ / "config.toml"), deep);
    }
}

// Both commands here still give their own message when the configuration can't be parsed, unlike
// jobs list, which reports the parse error.
TEST_F(StartupRun, UnreadableConfigurationFallsBackToEnglishAndStaysUntouched) {
    const std::string broken = "language = [\n";
    write_text(app_data_ / "config.toml", broken);
    auto r = pelmarin({"tray"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Tray mode requires pelmarinw.exe. Use: pelmarinw tray\n");
    r = pelmarin({"explorer", "run-import", "a.txt"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ERROR [1]: explorer run-import is only intended for the hidden GUI launcher\n");
    EXPECT_EQ(read_text(app_data_ / "config.toml"), broken);
    // The broken file is the only entry, so neither a database nor a backup copy was created
    // beside it.
    EXPECT_EQ(tree(app_data_), std::vector<std::string>{"config.toml"});
}

// Calls run directly so that no --app-data-dir is passed; the default folder then resolves to
// default-data under the test root.
TEST_F(StartupRun, WithoutTheOptionTheDefaultAppDataFolderIsUsed) {
    const auto r = run("pelmarin", {"jobs", "list", "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_TRUE(std::filesystem::exists(root_ / "default-data" / "config.toml"));
    EXPECT_TRUE(std::filesystem::exists(root_ / "default-data" / "data" / "pelmarin.db"));
}

TEST_F(StartupRun, FileLoggingWithoutTheOptionGoesToTheDefaultFolder) {
    // service run logs to a file and, not started by the service manager, ends at once.
    run("pelmarin", {"service", "run"});
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "default-data" / "logs"));
    EXPECT_FALSE(std::filesystem::exists(root_ / "default-data" / "config.toml"));
}

// A configuration failure exits with 1 and a database failure with 8, each with its own context in
// front of the cause.
TEST_F(StartupRun, ContextLoadFailuresAreClassifiedForTheCommand) {
    const std::string broken = "[import\n";
    write_text(app_data_ / "config.toml", broken);
    auto r = pelmarin({"jobs", "list"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // Calling rfind with position 0 can match only at the start, so this is a prefix test that
    // leaves the parser's own wording open.
    EXPECT_EQ(r.err.rfind("ERROR [1]: failed to load or initialize config in " + app_data_.string() +
                              ": failed to parse " + (app_data_ / "config.toml").string() + ": ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(read_text(app_data_ / "config.toml"), broken);
    EXPECT_EQ(tree(app_data_), std::vector<std::string>{"config.toml"});

    // With the broken file gone, loading gets past the configuration and reaches the database.
    std::filesystem::remove(app_data_ / "config.toml");
    // These bytes lack the SQLite file header, so SQLite refuses the file instead of treating it
    // as an empty database.
    const std::string not_a_database(4096, 'x');
    write_text(app_data_ / "data" / "pelmarin.db", not_a_database);
    r = pelmarin({"jobs", "list"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ERROR [8]: failed to initialize database schema: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("file is not a database"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(app_data_ / "data" / "pelmarin.db"), not_a_database);
}

}  // namespace
}  // namespace pelmarin
