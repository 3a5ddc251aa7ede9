// The settings screen's keys run in the real program under tmux: what they write to
// config.toml, the database and the service manager, and what the screen shows afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/config_file.hpp"
#include "platform/file_lock.hpp"
#include "support/tui_in_tmux.hpp"

namespace pelmarin {
namespace {

using testing::tool;

class TuiKeys : public testing::TuiInTmux {
protected:
    std::filesystem::path config_file() const { return app_data_ / "config.toml"; }

    AppConfig saved_config() {
        auto loaded = load_or_create_config(app_data_);
        EXPECT_TRUE(loaded.ok()) << loaded.error().full_message();
        return loaded.ok() ? *loaded : AppConfig{};
    }

    // config.toml and the database, made by a command as a user's first run would.
    void first_run() {
        const auto r = pelmarin({"jobs", "list"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    // The start of a watch table row: its path cut to the column's width, then the target.
    static std::string watch_row_start(const std::filesystem::path& path) {
        return "│" + path.string().substr(0, 39) + " (default)";
    }

    // The screen line that holds the text; empty when none does.
    static std::string line_with(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return line;
        }
        return {};
    }
};

TEST_F(TuiKeys, AddsATargetThroughBothPromptsAndSavesItWithS) {
    // Without a folder picker on PATH, the o's of the path are typed like any other letter.
    const std::filesystem::path vault = root_ / "vaults" / "notebook";
    start();
    wait_for("Pelmarin Settings");
    keys({"a"});
    wait_for(" Add Target (1/2) ");
    type("e2e-vault");
    keys({"Enter"});
    wait_for(" Add Target (2/2) ");
    type(vault.string());
    wait_for("vaults/notebook");
    keys({"Enter"});
    auto lines = wait_for("Added target: e2e-vault");
    EXPECT_NE(lines[0].find("Pelmarin Settings (modified)"), std::string::npos) << lines[0];
    EXPECT_TRUE(std::filesystem::is_directory(vault));
    EXPECT_TRUE(saved_config().targets.size() == 1) << "nothing is written before s";

    keys({"s"});
    lines = wait_for("Configuration saved.");
    EXPECT_EQ(lines[0].find("(modified)"), std::string::npos) << lines[0];
    const AppConfig saved = saved_config();
    ASSERT_EQ(saved.targets.size(), 2u);
    EXPECT_EQ(saved.targets[1].name, "e2e-vault");
    EXPECT_EQ(saved.targets[1].target_id, "e2e-vault");
    EXPECT_EQ(saved.targets[1].root_path, vault);
    EXPECT_EQ(saved.targets[1].status, "active");
    quit_cleanly();
}

TEST_F(TuiKeys, QuittingWithoutSavingLeavesConfigTomlByteIdentical) {
    first_run();
    const std::string before = read_text(config_file());
    ASSERT_FALSE(before.empty());
    const auto entries_before = tree(app_data_);

    start();
    wait_for("Pelmarin Settings");
    keys({"e"});
    wait_for(" Edit Vault Name ");
    type("Changed Vault");
    keys({"Enter", "2", "+", "f"});
    wait_for("(modified)");
    quit_cleanly();

    EXPECT_EQ(read_text(config_file()), before);
    // No temporary file of a save was left either.
    auto entries_after = tree(app_data_);
    std::erase_if(entries_after, [](const std::string& e) { return e.ends_with("-wal") || e.ends_with("-shm"); });
    auto expected = entries_before;
    std::erase_if(expected, [](const std::string& e) { return e.ends_with("-wal") || e.ends_with("-shm"); });
    EXPECT_EQ(entries_after, expected);
}

TEST_F(TuiKeys, TabCompletesAPathInAPrompt) {
    const std::filesystem::path inbox = root_ / "inbox";
    std::filesystem::create_directories(inbox / "Unique-folder");
    write_text(inbox / "Report.txt", "x");
    write_text(inbox / "report-2.txt", "x");

    start();
    wait_for("Pelmarin Settings");
    keys({"3", "a"});
    wait_for(" Add Watch Path ");
    type((inbox / "rep").string());
    keys({"Tab"});
    auto lines = wait_for("Matches: Report.txt, report-2.txt");
    EXPECT_NE(line_with(lines, (inbox / "Report").string()), "") << "the common part, spelled as the first match";

    for (int i = 0; i < 6; ++i) keys({"BSpace"});
    type("uNI");
    keys({"Tab"});
    wait_for((inbox / "Unique-folder").string() + "/");
    keys({"Enter"});
    lines = wait_for("(modified)");
    EXPECT_EQ(lines[7].rfind(watch_row_start(inbox), 0), 0u) << lines[7];
    // Storing a value leaves the status line as it was.
    EXPECT_NE(line_with(lines, "⚠ Matches: Report.txt, report-2.txt"), "");

    keys({"s"});
    wait_for("Configuration saved.");
    const AppConfig saved = saved_config();
    ASSERT_EQ(saved.watch.size(), 1u);
    EXPECT_EQ(saved.watch[0].path, (inbox / "Unique-folder").string() + "/");
    EXPECT_EQ(saved.watch[0].debounce_secs, 2u);
    quit_cleanly();
}

TEST_F(TuiKeys, RetriesTheTwoFailedItemsOfABatch) {
    // Two items queued, their sources gone before a later import processes the whole queue.
    write_text(root_ / "in" / "a.md", "a\n");
    write_text(root_ / "in" / "b.md", "b\n");
    auto r = pelmarin({"import", (root_ / "in" / "a.md").string(), (root_ / "in" / "b.md").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string failing = r.out.substr(r.out.find(": ") + 2, 36);
    std::filesystem::remove(root_ / "in" / "a.md");
    std::filesystem::remove(root_ / "in" / "b.md");
    write_text(root_ / "in" / "c.md", "c\n");
    r = pelmarin({"import", "--process", (root_ / "in" / "c.md").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(pelmarin({"jobs", "show", failing}).out.find("failed"), std::string::npos);

    start();
    wait_for("Pelmarin Settings");
    keys({"5"});
    auto lines = wait_for("│Batch      Source     Target       Status     Items  Time");
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[8].rfind("│" + failing.substr(0, 8), 0), 0u) << lines[8];
    EXPECT_NE(lines[8].find(" Failed "), std::string::npos) << lines[8];

    keys({"Down", "r"});
    lines = wait_for("Retried failed items. (2)");
    // The list was read again: the batch is back in the queue.
    EXPECT_NE(lines[8].find(" Queued "), std::string::npos) << lines[8];
    quit_cleanly();

    r = pelmarin({"jobs", "show", failing, "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\"status\": \"queued\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"status\": \"failed\""), std::string::npos) << r.out;
}

TEST_F(TuiKeys, DoctorKeyListsTheIssuesThenPassesOnceTheyAreMended) {
    first_run();
    start();
    wait_for("Pelmarin Settings");
    keys({"6", "D"});
    const std::string vault = (app_data_ / "vault").string();
    auto lines = wait_for("Found 2 issue(s).");
    // The issues follow on the one status line, each line break shown, cut at the screen's edge.
    const std::string status = line_with(lines, "Found 2 issue(s).");
    EXPECT_EQ(status.rfind("│⚠ Found 2 issue(s).\uFFFD  - Target directory missing: " + vault.substr(0, 39), 0), 0u)
        << status;

    std::filesystem::create_directories(vault);
    keys({"m"});
    wait_for("Context menu installed.");
    keys({"D"});
    wait_for("All checks passed.");
    quit_cleanly();
}

TEST_F(TuiKeys, ServiceActionsShowTheirOutcomeOnACleanScreen) {
    start();
    wait_for("Pelmarin Settings");
    keys({"6", "i"});
    auto lines = wait_for("Service installed.");
    // The action printed its own line while the screen was shown; the frame after it is whole.
    EXPECT_EQ(line_with(lines, "Installed service"), "");
    keys({"u"});
    lines = wait_for("Service uninstalled.");
    EXPECT_EQ(line_with(lines, "Service 'Pelmarin'"), "");
    quit_cleanly();
}

TEST_F(TuiKeys, ARefusedServiceActionShowsItsStatusText) {
    start({"PELMARIN_SCM_DENY=1"});
    wait_for("Pelmarin Settings");
    keys({"6", "i"});
    const auto lines = wait_for("Operation failed: ");
    EXPECT_NE(line_with(lines, "⚠ Operation failed: failed to install the Windows service: access denied."), "")
        << line_with(lines, "Operation failed: ");
    quit_cleanly();
}

// A paste is text for the open prompt, its line break left out: before, "MyVault", a line
// break and "q" stored the name and quit with the edit unsaved.
TEST_F(TuiKeys, APasteIntoAPromptIsOneLineOfTextAndNoKeys) {
    first_run();
    start();
    wait_for("Pelmarin Settings");
    keys({"e"});
    wait_for(" Edit Vault Name ");
    paste("MyVault\nq");
    auto lines = wait_for("MyVaultq");
    EXPECT_NE(line_with(lines, " Edit Vault Name "), "");
    keys({"Enter"});
    lines = wait_for("(modified)");
    EXPECT_NE(lines[0].find("Pelmarin Settings (modified)"), std::string::npos) << lines[0];
    EXPECT_EQ(line_with(lines, " Edit Vault Name "), "");

    keys({"s"});
    wait_for("Configuration saved.");
    quit_cleanly();
    EXPECT_EQ(saved_config().targets[0].obsidian_vault, "MyVaultq");
}

// With no prompt open a paste changes nothing: none of its characters is a key ('a' would open
// a prompt, '+' and 'f' edit the import settings, Enter and 'q' act too).
TEST_F(TuiKeys, APasteOutsideAPromptChangesNothing) {
    first_run();
    const std::string before = read_text(config_file());
    start();
    wait_for("Pelmarin Settings");
    paste("a2+f\nq");
    // The key after the paste is read after it, so it acts on what the paste left.
    keys({"2"});
    const auto lines = wait_for("│Max file size: ");
    EXPECT_EQ(lines[0].find("(modified)"), std::string::npos) << lines[0];
    EXPECT_EQ(line_with(lines, "Add Target"), "");
    EXPECT_EQ(line_with(lines, "⚠"), "") << "no status message";
    quit_cleanly();
    EXPECT_EQ(read_text(config_file()), before);
}

// A stand-in for zenity on the program's PATH: it notes its arguments and the terminal's mode,
// then prints a folder as if the user had chosen it, another one on each call.
TEST_F(TuiKeys, FolderPickerLeavesTheScreenAndComesBackToRawMode) {
    const std::filesystem::path first = root_ / "picked first";
    const std::filesystem::path second = root_ / "picked second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    const std::string notes = (root_ / "picker-calls").string();
    write_text(bin_folder() / "zenity", "#!/bin/sh\n"
                                        "if [ -e '" + notes + "' ]; then chosen='" + second.string() + "'; "
                                        "else chosen='" + first.string() + "'; fi\n"
                                        "echo \"$*\" >> '" + notes + "'\n"
                                        // A mark in the terminal's output, shown nowhere.
                                        "printf '\\033]2;picker shown\\007' > /dev/tty\n"
                                        "'" + tool("stty") + "' -a < /dev/tty | '" + tool("grep") +
                                        "' -o ' -\\?icanon' >> '" + notes + "'\n"
                                        "echo \"$chosen\"\n");
    std::filesystem::permissions(bin_folder() / "zenity", std::filesystem::perms::owner_all);

    start();
    record_output();
    wait_for("Pelmarin Settings");
    // 'a' on the watch tab opens the picker at once and adds its folder.
    keys({"3", "a"});
    const auto lines = wait_for("(modified)");
    EXPECT_EQ(lines[7].rfind(watch_row_start(first), 0), 0u) << lines[7];
    // The picker had the terminal without bracketed paste; the screen took it back with it.
    const std::string mark = "\x1b]2;picker shown\x07";
    const std::string written = wait_for_output(mark);
    EXPECT_EQ(bracketed_paste_after(written.substr(0, written.find(mark))), "off");
    wait_for_bracketed_paste("on");

    // The keys after it arrive one by one again, without Enter: raw mode is back. In a path
    // prompt 'o' is not typed but opens the picker, whose folder replaces the input.
    keys({"e"});
    wait_for(" Edit Watch Path ");
    type("typed");
    wait_for("typed");
    keys({"o"});
    wait_for(second.string());
    keys({"Enter", "s"});
    wait_for("Configuration saved.");
    quit_cleanly();

    EXPECT_EQ(read_text(notes), "--file-selection --directory\n icanon\n--file-selection --directory\n icanon\n");
    const AppConfig saved = saved_config();
    ASSERT_EQ(saved.watch.size(), 1u);
    EXPECT_EQ(saved.watch[0].path, second);
}

// While the picker has the terminal, keys typed and text pasted (bare: bracketed paste is off
// meanwhile) were meant for it; the screen drops them when it takes the terminal back. Before,
// a 'q' sent meanwhile quit once the picker returned and the new watch entry was lost unsaved,
// and a pasted 's' saved.
TEST_F(TuiKeys, KeysSentWhileTheFolderPickerRunsAreDropped) {
    first_run();
    const std::string before = read_text(config_file());
    const std::filesystem::path picked = root_ / "picked";
    std::filesystem::create_directories(picked);
    const std::filesystem::path shown = root_ / "picker-shown";
    write_text(bin_folder() / "zenity", "#!/bin/sh\n"
                                        "'" + tool("touch") + "' '" + shown.string() + "'\n"
                                        "'" + tool("sleep") + "' 2\n"
                                        "echo '" + picked.string() + "'\n");
    std::filesystem::permissions(bin_folder() / "zenity", std::filesystem::perms::owner_all);

    start();
    wait_for("Pelmarin Settings");
    keys({"3", "a"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(shown) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::filesystem::exists(shown));
    keys({"q"});
    paste("s\nq\n");

    auto lines = wait_for("(modified)");
    EXPECT_EQ(lines[7].rfind(watch_row_start(picked), 0), 0u) << lines[7];
    // Keys are read in order: once the next one has acted, nothing sent meanwhile is left.
    keys({"2"});
    lines = wait_for("│Max file size: ");
    EXPECT_NE(lines[0].find("(modified)"), std::string::npos) << lines[0];
    EXPECT_EQ(line_with(lines, "Configuration saved."), "");
    keys({"q"});
    // The first screen still shows what the terminal echoed while the picker had it.
    const std::vector<std::string> after = non_empty(wait_for("mode="));
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(after.end() - 3, after.end()),
              (std::vector<std::string>{"Exiting settings TUI.", "rc=0", "mode=cooked"}));
    EXPECT_EQ(read_text(config_file()), before);
}

// A paste whose end marker never comes (a terminal that drops it, or a start marker inside a
// pasted text) ends after a second without a byte, with what came as its text; the keys after
// it act again. Before, Esc, 'q' and everything else were taken as more of the paste for good.
TEST_F(TuiKeys, APasteWithoutItsEndMarkerEndsAfterASecondWithoutBytes) {
    first_run();
    const std::string before = read_text(config_file());
    start();
    wait_for("Pelmarin Settings");
    keys({"e"});
    wait_for(" Edit Vault Name ");
    send_bytes({"\x1b[200~abc"});
    auto lines = wait_for("abc");
    EXPECT_NE(line_with(lines, " Edit Vault Name "), "");

    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Esc cancels the prompt. The next key waits for that: a key within 100 ms of an Esc is
    // the same key with Alt.
    keys({"Escape"});
    lines = wait_for("Vaults that receive imports.");
    EXPECT_EQ(line_with(lines, " Edit Vault Name "), "");
    keys({"2"});
    lines = wait_for("│Max file size: ");
    EXPECT_EQ(lines[0].find("(modified)"), std::string::npos) << lines[0];
    quit_cleanly();
    EXPECT_EQ(read_text(config_file()), before);
}

// The bytes of an arrow key 60 ms apart, as over ssh or on a loaded machine, are the arrow.
// Before, its Esc came alone: in a prompt it closed the prompt, outside one it quit the screen
// with the edit unsaved.
TEST_F(TuiKeys, AnArrowKeySplitOverASlowLinkIsOneKey) {
    first_run();
    start();
    wait_for("Pelmarin Settings");
    keys({"e"});
    wait_for(" Edit Vault Name ");
    type("abc");
    wait_for("abc");
    // An arrow is no key of a prompt: the input stays as typed.
    send_bytes({"\x1b", "[A"}, std::chrono::milliseconds(60));
    type("d");
    auto lines = wait_for("abcd");
    EXPECT_NE(line_with(lines, " Edit Vault Name "), "");
    keys({"Enter"});
    wait_for("(modified)");

    send_bytes({"\x1b", "[B"}, std::chrono::milliseconds(60));
    keys({"s"});
    wait_for("Configuration saved.");
    quit_cleanly();
    EXPECT_EQ(saved_config().targets[0].obsidian_vault, "abcd");
}

// Another program holds config.toml's lock for good: 's' gives up after its wait instead of
// freezing the screen, writes nothing and keeps the marker; once the lock is let go, 's' saves.
TEST_F(TuiKeys, ASaveGivesUpOnALockHeldByAnotherProgram) {
    first_run();
    const std::string before = read_text(config_file());
    const std::uint64_t size = saved_config().import.max_file_size_mb;
    const std::filesystem::path lock_file = app_data_ / "config.toml.lock";
    start();
    wait_for("Pelmarin Settings");
    keys({"2", "+"});
    wait_for("(modified)");

    tmux({"new-window", "-d", "-n", "holder",
          testing::shell_quote(tool("flock")) + " " + testing::shell_quote(lock_file.string()) + " " +
              testing::shell_quote(tool("sleep")) +
              " 600"});
    {
        // The holder has the lock once this process can no longer take it.
        auto probe = platform::FileLock::open(lock_file);
        ASSERT_TRUE(probe.ok());
        auto held = probe->exclusive_within(std::chrono::seconds(0));
        for (int i = 0; i < 100 && held.ok() && *held; ++i) {
            probe = platform::FileLock::open(lock_file);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held = probe->exclusive_within(std::chrono::seconds(0));
        }
        ASSERT_TRUE(held.ok() && !*held) << "flock did not take the lock";
    }

    keys({"s"});
    auto lines = wait_for("config.toml is locked by another program; try again.", std::chrono::seconds(10));
    EXPECT_NE(lines[0].find("Pelmarin Settings (modified)"), std::string::npos) << lines[0];
    EXPECT_EQ(read_text(config_file()), before);
    // The screen still answers.
    keys({"3"});
    wait_for("┌Watch");

    tmux({"kill-window", "-t", "holder"});
    keys({"s"});
    lines = wait_for("Configuration saved.", std::chrono::seconds(10));
    EXPECT_EQ(lines[0].find("(modified)"), std::string::npos) << lines[0];
    EXPECT_EQ(saved_config().import.max_file_size_mb, size + 64);
    quit_cleanly();
}

// `targets add` lands while the screen is open: the screen's first 's' leaves it in place and
// says why, the second overwrites the file with the working copy.
TEST_F(TuiKeys, ASaveOverAnotherProgramsEditIsRefusedOnce) {
    first_run();
    const std::uint64_t size = saved_config().import.max_file_size_mb;
    start();
    wait_for("Pelmarin Settings");
    keys({"2", "+"});
    wait_for("(modified)");

    const auto added = pelmarin({"targets", "add", "extra", (root_ / "extra-vault").string()});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    const std::string edited = read_text(config_file());

    keys({"s"});
    auto lines = wait_for("config.toml was changed by another program; press s again to overwrite it.");
    EXPECT_NE(lines[0].find("(modified)"), std::string::npos) << lines[0];
    EXPECT_EQ(read_text(config_file()), edited);

    keys({"s"});
    lines = wait_for("Configuration saved.");
    EXPECT_EQ(lines[0].find("(modified)"), std::string::npos) << lines[0];
    const AppConfig saved = saved_config();
    EXPECT_EQ(saved.import.max_file_size_mb, size + 64);
    ASSERT_EQ(saved.targets.size(), 1u);
    EXPECT_EQ(saved.targets[0].name, "default");

    // What the screen saved is what it knows: the next save needs no second 's'. The screen
    // still shows the last save's message, so the file itself says when this one has landed.
    keys({"-"});
    wait_for("(modified)");
    keys({"s"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (saved_config().import.max_file_size_mb != size && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(saved_config().import.max_file_size_mb, size);
    quit_cleanly();
}

// 60 batches and room for 19 rows of the jobs table in 30 lines: Down to the 50th (the last
// listed) scrolls it into view, highlighted, and 'u' undoes that batch and no other.
TEST_F(TuiKeys, TheHighlightedJobStaysInViewAndIsTheOneUndone) {
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i) {
        const std::filesystem::path note = root_ / "in" / ("note-" + std::to_string(i) + ".md");
        write_text(note, "note " + std::to_string(i) + "\n");
        std::vector<std::string> args = {"import", note.string()};
        if (i == 59) args.insert(args.begin() + 1, "--process");
        const auto r = pelmarin(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // The order of the list the screen shows, newest first.
    const auto listed = pelmarin({"jobs", "list", "--limit", "50", "--json"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    for (std::size_t at = listed.out.find("\"batch_id\": \""); at != std::string::npos;
         at = listed.out.find("\"batch_id\": \"", at + 1)) {
        ids.push_back(listed.out.substr(at + 13, 36));
    }
    ASSERT_EQ(ids.size(), 50u) << listed.out;
    const std::string last = ids.back();

    start();
    wait_for("Pelmarin Settings");
    keys({"5"});
    wait_for("│" + ids[0].substr(0, 8));
    keys(std::vector<std::string>(49, "Down"));
    auto lines = wait_for("│" + last.substr(0, 8));
    // The row is the highlighted one: bright white on dark gray.
    std::string highlighted;
    for (const std::string& line : screen(true)) {
        if (line.find(last.substr(0, 8)) != std::string::npos) highlighted = line;
    }
    EXPECT_NE(highlighted.find("100m"), std::string::npos) << highlighted;

    keys({"u"});
    wait_for("Undo complete: 1 deleted");
    quit_cleanly();

    const auto undone = pelmarin({"jobs", "show", last, "--json"});
    EXPECT_NE(undone.out.find("\"status\": \"undone\""), std::string::npos) << undone.out;
    const auto first = pelmarin({"jobs", "show", ids[0], "--json"});
    EXPECT_EQ(first.out.find("\"status\": \"undone\""), std::string::npos) << first.out;
}

// What the prompts take, typed as a user would; each case saves, so a value the prompt let
// through that config.toml cannot hold would show as a failed save.
TEST_F(TuiKeys, PromptsRefuseWhatATargetOrConfigTomlCannotHold) {
    const std::filesystem::path work = root_ / "work";
    const std::filesystem::path watched = root_ / "watched";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(watched);
    working_folder_ = work;
    struct Case {
        std::string name;
        std::function<void()> open;  // the keys up to the prompt, then its text
        std::string typed;
        std::string status;          // on screen after Enter
        std::function<void(const AppConfig&)> check;
    };
    const std::vector<Case> cases = {
        {"an empty vault path", [&] { keys({"a"}); type("blank"); keys({"Enter"}); wait_for(" Add Target (2/2) "); },
         "", "Invalid path: vault path cannot be empty",
         [](const AppConfig& c) { EXPECT_EQ(c.targets.size(), 1u); }},
        {"a vault path of blanks", [&] { keys({"a"}); type("blank"); keys({"Enter"}); wait_for(" Add Target (2/2) "); },
         "   ", "Invalid path: vault path cannot be empty",
         [](const AppConfig& c) { EXPECT_EQ(c.targets.size(), 1u); }},
        {"a relative vault path", [&] { keys({"a"}); type("rel"); keys({"Enter"}); wait_for(" Add Target (2/2) "); },
         "vaults/./rel", "Added target: rel",
         [&](const AppConfig& c) {
             ASSERT_EQ(c.targets.size(), 2u);
             EXPECT_EQ(c.targets[1].root_path, work / "vaults" / "rel");
             EXPECT_TRUE(std::filesystem::is_directory(work / "vaults" / "rel"));
         }},
        {"a debounce above what TOML holds",
         [&] { keys({"3", "a"}); type(watched.string()); keys({"Enter", "b"}); wait_for(" Edit Debounce "); },
         "18446744073709551615", "Must be a positive number of seconds",
         [](const AppConfig& c) {
             ASSERT_EQ(c.watch.size(), 1u);
             EXPECT_EQ(c.watch[0].debounce_secs, 2u);
         }},
        {"the largest debounce TOML holds",
         [&] { keys({"3", "a"}); type(watched.string()); keys({"Enter", "b"}); wait_for(" Edit Debounce "); },
         "9223372036854775807", "[s] Save",
         [](const AppConfig& c) {
             ASSERT_EQ(c.watch.size(), 1u);
             EXPECT_EQ(c.watch[0].debounce_secs, 9223372036854775807ull);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(app_data_);
        first_run();
        start();
        wait_for("Pelmarin Settings");
        c.open();
        if (!c.typed.empty()) type(c.typed);
        keys({"Enter"});
        wait_for(c.status);
        keys({"s"});
        wait_for("Configuration saved.");
        quit_cleanly();
        c.check(saved_config());
        tmux({"kill-session", "-t", "T"});
    }
}

}  // namespace
}  // namespace pelmarin
