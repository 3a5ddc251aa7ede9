/*
 * Tests the choices made between parsing a command and running it: where its log goes, which table
 * row serves it in each of the two programs, and what that row says about preparation and
 * failures. The logging choice depends on the parsed options as well as the command, while rows
 * are looked up by program and command name.
 */
#include "cli/dispatch.hpp"

#include <gtest/gtest.h>

#include <set>

namespace pelmarin::cli {
namespace {

TEST(Dispatch, LoggingGoesToAFileForBackgroundCommandsAndToStandardErrorBesideJson) {
    struct Case {
        ProgramKind program;
        Commands command;
        LoggingChoice expected;
    };
    // A service run logs to a file in both programs, but the tray does so only in the windowless
    // one. JSON output moves the log to standard error so that standard output holds nothing but
    // the JSON. Fields not named in an initializer keep their defaults, so each row shows just the
    // options that matter.
    const std::vector<Case> cases = {
        {ProgramKind::Console, ServiceCommand::Run, LoggingChoice::File},
        {ProgramKind::Windowless, ServiceCommand::Run, LoggingChoice::File},
        {ProgramKind::Windowless, TrayCommand{true}, LoggingChoice::File},
        {ProgramKind::Console, TrayCommand{}, LoggingChoice::Console},
        {ProgramKind::Console, ServiceCommand::Status, LoggingChoice::Console},
        {ProgramKind::Windowless, VersionCommand{}, LoggingChoice::Console},
        {ProgramKind::Windowless, WatchCommand{}, LoggingChoice::Console},
        {ProgramKind::Console, ImportCommand{.dry_run = true, .json = true}, LoggingChoice::ConsoleErrors},
        {ProgramKind::Console, ImportCommand{.dry_run = true}, LoggingChoice::Console},
        // Without the dry run the JSON option changes nothing.
        {ProgramKind::Console, ImportCommand{.process = true, .json = true}, LoggingChoice::Console},
        {ProgramKind::Console, JobsCommand{JobsList{.json = true}}, LoggingChoice::ConsoleErrors},
        {ProgramKind::Console, JobsCommand{JobsList{.table = true}}, LoggingChoice::Console},
        {ProgramKind::Console, JobsCommand{JobsShow{.batch_id = "b", .json = true}}, LoggingChoice::ConsoleErrors},
        {ProgramKind::Console, JobsCommand{JobsShow{.batch_id = "b"}}, LoggingChoice::Console},
        {ProgramKind::Windowless, VaultCommand{VaultStats{.json = true}}, LoggingChoice::ConsoleErrors},
        {ProgramKind::Console, VaultCommand{VaultAudit{.fix = true, .json = true}}, LoggingChoice::ConsoleErrors},
        {ProgramKind::Console, VaultCommand{VaultAudit{.fix = true}}, LoggingChoice::Console},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logging_choice(c.program, c.command), c.expected) << command_name(c.command);
    }
}

TEST(Dispatch, EachProgramHasExactlyOneRowPerCommand) {
    for (ProgramKind program : {ProgramKind::Console, ProgramKind::Windowless}) {
        std::set<std::string_view> seen;
        for (const DispatchRow& row : dispatch_table()) {
            // A row without a program serves both, so it is counted in each round. A shared row
            // next to a program's own row for the same command therefore fails as a duplicate. A
            // command with no row at all is not noticed here; the command tree test looks for
            // that.
            if (row.program && *row.program != program) continue;
            EXPECT_TRUE(seen.insert(row.command).second) << row.command;
        }
    }
}

TEST(Dispatch, ProgramsDifferWhereTheyMust) {
    const DispatchRow* console_watch = find_dispatch_row(ProgramKind::Console, "watch");
    const DispatchRow* windowless_watch = find_dispatch_row(ProgramKind::Windowless, "watch");
    ASSERT_NE(console_watch, nullptr);
    ASSERT_NE(windowless_watch, nullptr);
    EXPECT_EQ(console_watch->kind, FailureKind::Watch);
    EXPECT_FALSE(windowless_watch->kind.has_value());  // every failure ends with 1

    EXPECT_EQ(find_dispatch_row(ProgramKind::Console, "tray")->before, Preparation::ConfigLanguage);
    EXPECT_EQ(find_dispatch_row(ProgramKind::Windowless, "tray")->before, Preparation::None);
    // The same command is prepared differently: the console program loads only the language
    // setting beforehand, while the windowless one asks for the full context.
    EXPECT_EQ(find_dispatch_row(ProgramKind::Console, "explorer run-import")->before, Preparation::ConfigLanguage);
    EXPECT_EQ(find_dispatch_row(ProgramKind::Windowless, "explorer run-import")->before, Preparation::Context);
}

}  // namespace
}  // namespace pelmarin::cli
