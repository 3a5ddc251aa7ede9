#include "cli/command_handlers.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace pelmarin::cli {
namespace {

// The entry loads the context once for the row; a handler must work on that one. Here the
// app-data option names a plain file, so loading it a second time could only fail.
TEST(CommandHandlers, UseTheContextTheEntryLoaded) {
    testing::TempFolder folder;
    Result<AppContext> loaded = load_app_context(folder / "app");
    ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
    testing::write_bytes(folder / "not-a-folder", "x");

    struct Case {
        const char* name;
        Commands command;
        Handler handler;
    };
    const std::vector<Case> cases = {
        {"targets list", TargetsCommand{TargetsList{false}}, handle_targets},
        {"config show", ConfigCommand{ConfigShow{}}, handle_config},
        {"config-show", ConfigShowCommand{}, handle_config_show},
        {"vault stats", VaultCommand{VaultStats{std::nullopt, true}}, handle_vault},
        {"jobs undo", JobsCommand{JobsUndo{"no-such-batch", false}}, handle_jobs_undo},
    };
    for (const Case& c : cases) {
        CommandRun run{ProgramKind::Console, c.command, folder / "not-a-folder", "en", *loaded};
        Result<ExitCode> outcome = c.handler(run);
        if (std::string(c.name) == "jobs undo") {
            ASSERT_FALSE(outcome.ok()) << c.name;
            EXPECT_TRUE(outcome.error().is_no_rows()) << c.name << ": " << outcome.error().full_message();
        } else {
            EXPECT_TRUE(outcome.ok()) << c.name << ": " << outcome.error().full_message();
        }
    }
}

}  // namespace
}  // namespace pelmarin::cli
