/*
 * Checks the targets commands from the list lines up to whole program runs against a temporary
 * app-data folder. The order of targets in the configuration carries meaning: the first entry is
 * the default if it is active. Removing a target only marks it archived, so it keeps its place in
 * the file. The command tests start from one archived and two active targets, and compare the
 * configuration file's text with a snapshot to show that a refused command changed nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/command_test_support.hpp"
#include "cli/targets_command.hpp"

namespace pelmarin::testing {
namespace {

// Uses the id as the name too, as targets add does, so the result can be compared directly with a
// saved target.
Target make_target(const std::string& id, const fs::path& root, const std::string& status = "active") {
    Target t;
    t.target_id = id;
    t.name = id;
    t.root_path = root;
    t.status = status;
    return t;
}

// The short form hides archived targets and has no header; the long form adds a header and a
// status column.
TEST(TargetListLines, MarkersHeaderAndSkippedArchivedEntries) {
    const std::vector<Target> first_active = {make_target("main", "/v/main"), make_target("old", "/v/old", "archived"),
                                              make_target("work", "/v/work")};
    EXPECT_EQ(cli::target_list_lines(first_active, false, "en"),
              (std::vector<std::string>{"* main  main  /v/main", "  work  work  /v/work"}));
    EXPECT_EQ(cli::target_list_lines(first_active, true, "en"),
              (std::vector<std::string>{"default  target  name  status  path", "*  main  main  active  /v/main",
                                        "   old  old  archived  /v/old", "   work  work  active  /v/work"}));

    // An archived first entry leaves no row marked as the default.
    const std::vector<Target> first_archived = {make_target("old", "/v/old", "archived"), make_target("work", "/v/work")};
    // The marker belongs to the first entry, not to the first active one: "work" is the first row
    // shown but gets no star.
    EXPECT_EQ(cli::target_list_lines(first_archived, false, "en"), (std::vector<std::string>{"  work  work  /v/work"}));
    // Index 0 is the header, so index 1 is the first target.
    EXPECT_EQ(cli::target_list_lines(first_archived, true, "en")[1], "   old  old  archived  /v/old");

    // With no targets the short form gives no lines at all, while the long form still gives its
    // header.
    EXPECT_TRUE(cli::target_list_lines({}, false, "en").empty());
    EXPECT_EQ(cli::target_list_lines({}, true, "en"), (std::vector<std::string>{"default  target  name  status  path"}));
}

// Starts each test with "old" archived in first place, so there is no default target until
// set-default is run.
class TargetsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        app.edit_config([&](AppConfig& config) {
            config.targets = {make_target("old", app.path() / "old", "archived"), make_target("work", app.path() / "work"),
                              make_target("home", app.path() / "home")};
        });
        // Must be read after the edit above, or the later comparisons would be against a different
        // configuration.
        before = read_file(app.config_file());
    }
    std::string path_of(const char* name) const { return (app.path() / name).string(); }

    AppFolder app;
    // Text of config.toml at the end of SetUp, which refused commands must leave unchanged.
    std::string before;
};

TEST_F(TargetsCommand, ListAndShow) {
    platform::ProcessOutput run = app.run({"targets", "list"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "  work  work  " + path_of("work") + "\n  home  home  " + path_of("home") + "\n");

    run = app.run({"targets", "list", "--include-archived"});
    EXPECT_EQ(run.out, "default  target  name  status  path\n   old  old  archived  " + path_of("old") +
                           "\n   work  work  active  " + path_of("work") + "\n   home  home  active  " +
                           path_of("home") + "\n");

    // show finds archived targets as well, although the plain list hides them.
    run = app.run({"targets", "show", "old"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Target: old\nName: old\nStatus: archived\nPath: " + path_of("old") + "\n");

    run = app.run({"targets", "show", "Work"});  // letter case counts
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err, "ERROR [4]: target not configured: Work\n");
}

// The blanks around the name are trimmed, and both missing folder levels, "new" and "notes", are
// created.
TEST_F(TargetsCommand, AddCreatesAndProbesTheFolderBeforeSaving) {
    const fs::path folder = app.path() / "new" / "notes";
    platform::ProcessOutput run = app.run({"targets", "add", "  notes ", folder.string()});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Added target: notes\nPath: " + folder.string() + "\n");
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));  // the write probe is gone
    Result<AppConfig> saved = load_or_create_config(app.path());
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->targets.size(), 4u);
    // The new target goes after the three from SetUp, and comparing whole targets also checks that
    // it is active.
    EXPECT_EQ(saved->targets[3], make_target("notes", folder));
}

// The exit code tells the kind of refusal: 2 for an unusable argument, 4 for an unknown target and
// 5 for an archived one or one with pending items. Since no case changes the file, a single
// snapshot serves all of them in turn.
TEST_F(TargetsCommand, RefusalsLeaveTheFileAsItWas) {
    // Gives the "files" case a path that exists but is not a folder.
    write_file(app.path() / "a-file", "x");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {{"targets", "add", "work", path_of("w2")}, 2, "ERROR [2]: target already configured: work\n"},
        {{"targets", "add", "my notes", path_of("w2")}, 2,
         "ERROR [2]: target name may only contain letters, numbers, '-' and '_'\n"},
        {{"targets", "add", "   ", path_of("w2")}, 2, "ERROR [2]: target name cannot be empty\n"},
        {{"targets", "add", "files", path_of("a-file")}, 2,
         "ERROR [2]: target path exists but is not a directory: " + path_of("a-file") + "\n"},
        {{"targets", "rename", "old", "older"}, 5, "ERROR [5]: Target 'old' is archived and cannot be used.\n"},
        {{"targets", "rename", "nosuch", "x"}, 4, "ERROR [4]: target not configured: nosuch\n"},
        {{"targets", "rename", "work", "home"}, 2, "ERROR [2]: target already configured: home\n"},
        {{"targets", "set-default", "old"}, 5, "ERROR [5]: Target 'old' is archived and cannot be used.\n"},
        {{"targets", "remove", "old"}, 5, "ERROR [5]: Target 'old' is archived and cannot be used.\n"},
        {{"targets", "remove", "nosuch"}, 4, "ERROR [4]: target not configured: nosuch\n"},
    };
    for (const Case& c : cases) {
        const platform::ProcessOutput run = app.run(c.args);
        EXPECT_EQ(run.exit_code, c.code) << c.args[1] << " " << c.args[2];
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(read_file(app.config_file()), before) << c.args[1] << " " << c.args[2];
    }
    // Three of the refused adds named this path, so its absence shows that the name is checked
    // before any folder is created.
    EXPECT_FALSE(fs::exists(app.path() / "w2"));
}

TEST_F(TargetsCommand, RenameAndSetDefault) {
    platform::ProcessOutput run = app.run({"targets", "rename", "home", "home"});  // its own name is no conflict
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Renamed target: home\nPath: " + path_of("home") + "\n");

    // Renaming trims the new name and changes both id and name, but the path still ends in "work":
    // the folder is not moved.
    run = app.run({"targets", "rename", "work", " job "});
    EXPECT_EQ(run.out, "Renamed target: job\nPath: " + path_of("work") + "\n");

    // The default is the first entry, so this moves "home" ahead of "old" and "job".
    run = app.run({"targets", "set-default", "home"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Default target: home\nPath: " + path_of("home") + "\n");

    run = app.run({"targets", "list"});
    // "home" now leads and has the star; "old" is still configured but hidden as archived.
    EXPECT_EQ(run.out, "* home  home  " + path_of("home") + "\n  job  job  " + path_of("work") + "\n");
}

// Pending items are counted per target in the queue. Without --force they block the removal; with
// it they only cause a warning on standard error, and the command exits with 0.
TEST_F(TargetsCommand, RemoveRefusesPendingItemsUnlessForced) {
    const std::string batch = app.add_batch("queued", "work");
    app.add_item(batch, "queued", "work");
    app.add_item(batch, "queued", "work");
    app.add_item(batch, "running", "work");  // only queued items count

    platform::ProcessOutput run = app.run({"targets", "remove", "work"});
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.err,
              "ERROR [5]: Cannot remove target 'work' — 2 pending job(s) exist. Process or cancel them first.\n");
    // The refusal comes before anything is saved.
    EXPECT_EQ(read_file(app.config_file()), before);

    run = app.run({"targets", "remove", "work", "--force"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "WARN: Target 'work' had 2 queued item(s) - forced archive.\n");
    EXPECT_EQ(run.out, "Archived target: work\n");
    Result<AppConfig> saved = load_or_create_config(app.path());
    ASSERT_TRUE(saved.ok());
    // SetUp put "work" at index 1, and archiving changes its status without taking it out of the
    // list.
    EXPECT_EQ(saved->targets[1].status, "archived");  // kept at its place
    EXPECT_EQ(saved->targets[1].target_id, "work");

    // "home" has no queued items, so it needs no --force and gives no warning, even though it is
    // the last active target.
    run = app.run({"targets", "remove", "home"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Archived target: home\n");
    // All three targets are archived by now, so the plain list prints nothing.
    EXPECT_EQ(app.run({"targets", "list"}).out, "");
}

// The changes go to the configuration file of the folder that the loaded file names, while
// list and show keep showing the file as loaded.
TEST(TargetsCommandElsewhere, ChangesFollowTheRecordedAppDataDir) {
    // The program is started on the first folder, while the configuration it finds there names the
    // second.
    TempFolder started;
    TempFolder recorded;
    AppConfig config = default_app_config(recorded.path());
    ASSERT_TRUE(save_config(config).ok());
    // A plain copy keeps the recorded folder's path inside the file, which makes the two folders
    // differ.
    write_file(started / "config.toml", read_file(recorded / "config.toml"));
    const std::string started_before = read_file(started / "config.toml");

    platform::ProcessOutput run = run_pelmarin(started.path(), {"targets", "add", "extra", (recorded / "extra").string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The folder passed on the command line is only read from; the addition must show up in the
    // recorded folder's file instead.
    EXPECT_EQ(read_file(started / "config.toml"), started_before);
    Result<AppConfig> changed = load_or_create_config(recorded.path());
    ASSERT_TRUE(changed.ok());
    // New targets are appended, so the added one is last whatever the default configuration holds.
    EXPECT_EQ(changed->targets.back().target_id, "extra");
}

}  // namespace
}  // namespace pelmarin::testing
