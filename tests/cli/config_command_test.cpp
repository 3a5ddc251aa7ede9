/*
 * Runs the config commands against an app folder and compares exit code, output and the saved file
 * with exact expectations. Tests change the stored configuration through edit_config, run the
 * program, and then look at what it printed or reload the file. Edits within one test build on
 * each other, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/command_test_support.hpp"

namespace pelmarin::testing {
namespace {

// The leading colons are needed: inside pelmarin::testing, a plain testing::Test would be looked
// up in this namespace and not in GoogleTest's. GoogleTest builds a new fixture, and with it a new
// AppFolder, for each test.
class ConfigCommand : public ::testing::Test {
protected:
    AppFolder app;
};

TEST_F(ConfigCommand, ShowPrintsTheLoadedConfiguration) {
    const platform::ProcessOutput show = app.run({"config", "show"});
    const platform::ProcessOutput top = app.run({"config-show"});
    EXPECT_EQ(show.exit_code, 0) << show.err;
    // The printed text must equal the saved file plus one line break, so printing and saving have
    // to format the configuration alike.
    EXPECT_EQ(show.out, read_file(app.config_file()) + "\n");
    EXPECT_EQ(top.exit_code, 0) << top.err;
    EXPECT_EQ(top.out, show.out);
}

TEST_F(ConfigCommand, ValidatePrintsWarningsThenErrorsThenTheVerdict) {
    platform::ProcessOutput run = app.run({"config", "validate"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Config validation succeeded.\n");

    // A rule without conditions only warns.
    app.edit_config([](AppConfig& config) {
        RoutingRuleV2 broad;
        broad.template_name = "notes";
        config.routing_rules.push_back(broad);
    });
    run = app.run({"config", "validate"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "[WARN] routing rule for template 'notes' has no match conditions and will match broadly\n"
              "Config validation succeeded.\n");

    // back() is the rule added above, which still has no conditions and so warns again under its
    // new name. Two blanks count as an empty subfolder.
    app.edit_config([](AppConfig& config) {
        config.routing_rules.back().template_name = "nope";
        config.targets.front().default_subfolder = "  ";
    });
    run = app.run({"config", "validate"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out,
              "[WARN] routing rule for template 'nope' has no match conditions and will match broadly\n"
              "[ERROR] target 'default' has an empty default_subfolder\n"
              "[ERROR] routing rule references missing template 'nope'\n");
    // Only errors are counted: the output holds one warning and two errors, and the count is 2.
    EXPECT_EQ(run.err, "ERROR [2]: config validation failed with 2 error(s)\n");
}

TEST_F(ConfigCommand, SetTargetReplacesTheFirstEntry) {
    app.edit_config([&](AppConfig& config) {
        Target other;
        other.target_id = other.name = "other";
        other.root_path = app.path() / "other";
        config.targets.push_back(other);
        // Set on the entry about to be replaced, so that a leftover value would show after the
        // command.
        config.targets.front().obsidian_vault = "Vault";
    });
    const fs::path folder = app.path() / "fresh" / "vault";

    platform::ProcessOutput run = app.run({"config", "set-target", folder.string()});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Default target: default\nPath: " + folder.string() + "\n");
    EXPECT_TRUE(fs::is_directory(folder));
    Result<AppConfig> saved = load_or_create_config(app.path());
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->targets.size(), 2u);
    EXPECT_EQ(saved->targets[0].root_path, folder);
    EXPECT_EQ(saved->targets[0].obsidian_vault, std::nullopt);  // nothing of the replaced entry stays
    EXPECT_EQ(saved->targets[1].target_id, "other");

    // Blanks around the name are trimmed before it is checked and stored.
    run = app.run({"config", "set-target", "--name", " main ", folder.string()});
    EXPECT_EQ(run.out, "Default target: main\nPath: " + folder.string() + "\n");
}

TEST_F(ConfigCommand, SetTargetFailuresLeaveTheFileUnchanged) {
    write_file(app.path() / "a-file", "x");
    const std::string before = read_file(app.config_file());
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The blank inside "my vault" is not trimmed away, so the name is refused. That check must
    // come before the folder is made, which the missing v2 folder proves at the end.
    const Case cases[] = {
        {{"config", "set-target", "--name", "my vault", (app.path() / "v2").string()},
         "ERROR [2]: target name may only contain letters, numbers, '-' and '_'\n"},
        {{"config", "set-target", (app.path() / "a-file").string()},
         "ERROR [2]: target path exists but is not a directory: " + (app.path() / "a-file").string() + "\n"},
    };
    for (const Case& c : cases) {
        const platform::ProcessOutput run = app.run(c.args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(read_file(app.config_file()), before);
    }
    EXPECT_FALSE(fs::exists(app.path() / "v2"));
}

}  // namespace
}  // namespace pelmarin::testing
