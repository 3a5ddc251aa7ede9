// A run's logging set up as the program sets it up, with the command handled in this process.
#include "cli/dispatch.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/command_test_support.hpp"
#include "cli/command_tree.hpp"

namespace pelmarin::cli {
namespace {

using testing::AppFolder;

struct Captured {
    ExitCode code = 0;
    std::string out;
    std::string err;
};

// Runs the command after the run's logging is set up, with one WARN record emitted on the way
// (these commands have no warning of their own to give); logging is silenced again afterwards.
Captured run_with_a_warning(const AppFolder& app, std::vector<std::string> args) {
    args.insert(args.begin(), {"--app-data-dir", app.path().string()});
    const ParseOutcome parsed = parse_command_line(args);
    const Cli& cli = std::get<Cli>(parsed);
    LoggingSettings settings;
    settings.filter = "warn";
    settings.no_color = "1";
    Captured run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto logging = start_logging(ProgramKind::Console, cli, settings);
    EXPECT_TRUE(logging.ok());
    log_warn("pelmarin::cli", "a warning on the way");
    run.code = dispatch(ProgramKind::Console, cli);
    run.out = ::testing::internal::GetCapturedStdout();
    run.err = ::testing::internal::GetCapturedStderr();
    LoggingSettings silent;
    silent.filter = "off";
    init_console_logging(silent);
    return run;
}

TEST(ProgramEntry, ACommandPrintingJsonPrintsOnlyTheDocumentAndLogsToStandardError) {
    AppFolder app;
    const testing::TempFolder inbox;  // outside the app-data folder, which no walk imports from
    testing::write_file(inbox.path() / "a.md", "# a\n");
    const std::string batch = app.add_batch("success");
    const std::vector<std::vector<std::string>> commands = {
        {"import", "--dry-run", "--json", inbox.path().string()},
        {"jobs", "list", "--json"},
        {"jobs", "show", batch, "--json"},
        {"vault", "stats", "--json"},
        {"vault", "audit", "--json"},
    };
    for (const auto& command : commands) {
        const Captured run = run_with_a_warning(app, command);
        const std::string name = command[0] + " " + command[1];
        EXPECT_EQ(run.code, 0) << name << "\n" << run.err;
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << name << "\n" << run.out;
        EXPECT_NE(run.err.find(" WARN pelmarin::cli: a warning on the way\n"), std::string::npos) << name;
    }

    // Without JSON the log lines stay on standard output among the command's own lines.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"jobs", "list"}, {"import", "--json", (inbox.path() / "a.md").string()}}) {
        const Captured run = run_with_a_warning(app, command);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find(" WARN pelmarin::cli: a warning on the way\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
}  // namespace pelmarin::cli
