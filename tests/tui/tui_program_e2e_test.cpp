/*
 * Runs the settings screen as a real program and checks what a user would see: once without a
 * terminal, where it must fail, and otherwise inside tmux, where captured rows are compared with
 * expected text. The tmux tests start the program, wait for a marker that only the wanted frame
 * shows, and then send the next keys, so no key depends on a fixed delay. Each of them ends by
 * waiting for `mode=`, which follows the exit code and tells whether the terminal is back in
 * cooked mode.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.hpp"
#include "support/tui_in_tmux.hpp"

namespace pelmarin {
namespace {


using TuiProgram = testing::ProgramRunFixture;

TEST_F(TuiProgram, WithoutATerminalFailsWith2AndNoExitLine) {
    for (const char* program : {"pelmarin", "pelmarinw"}) {
        const auto r = run(program, {"--app-data-dir", app_data_.string(), "tui"});
        EXPECT_EQ(r.exit_code, 2) << program;
        EXPECT_EQ(r.out, "") << program;
        // The text is the system's message for ENOTTY, so this expects the run's input not to be a
        // terminal.
        EXPECT_EQ(r.err, "ERROR [2]: failed to enable raw mode: Inappropriate ioctl for device (os error 25)\n")
            << program;
    }
}

using testing::tool;
using testing::TuiInTmux;

TEST_F(TuiInTmux, ShowsTitleAndTabsAndQuitsWithQ) {
    start();
    const auto lines = wait_for("Pelmarin Settings");
    // Stops here on a short capture, since the checks below index up to row 28.
    ASSERT_GE(lines.size(), 30u);
    EXPECT_EQ(lines[0].rfind("┌Pelmarin Settings──", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("│ Targets │ Import │ Watch │ Templates │ Jobs │ Service   ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[3], "Vaults that receive imports. The first active target is the default.");
    EXPECT_EQ(lines[28].rfind("│[a] Add  [e] Vault", 0), 0u) << lines[28];

    keys({"q"});
    const auto after = wait_for("mode=");
    EXPECT_EQ(non_empty(after), (std::vector<std::string>{"Exiting settings TUI.", "rc=0", "mode=cooked"}));
}

TEST_F(TuiInTmux, SwitchesTabsAndShowsTheItemsOfABatch) {
    write_text(root_ / "in" / "note.md", "# note\n");
    // Without `--process` the import only queues the batch, which is why both views below expect
    // `Queued`.
    const auto queued = pelmarin({"import", (root_ / "in" / "note.md").string()});
    ASSERT_EQ(queued.exit_code, 0) << queued.err;

    start();
    wait_for("Pelmarin Settings");
    keys({"2"});
    wait_for("│Max file size: ");
    keys({"5"});
    const auto jobs = wait_for("│Batch      Source     Target       Status     Items  Time");
    ASSERT_GE(jobs.size(), 8u);
    EXPECT_NE(jobs[7].find(" cli        default      Queued     1      "), std::string::npos) << jobs[7];

    keys({"Enter"});
    const auto detail = wait_for("┌Items in batch ");
    EXPECT_EQ(detail[4].rfind("│File                      Status     Path", 0), 0u) << detail[4];
    // The source path, cut at the right edge of the table.
    const std::string row = "│note.md                   Queued     " + (root_ / "in" / "note.md").string();
    // Borders are three bytes each in UTF-8, so the last three bytes of the row are swapped for
    // the right border. For a 104-byte row, the first 101 bytes of `row` are compared. The path
    // must reach the edge, as `row` has no padding.
    EXPECT_EQ(detail[5], row.substr(0, detail[5].size() - 3) + "│") << detail[5];
    EXPECT_EQ(detail[28].rfind("│[Backspace] Back  [q] Quit", 0), 0u) << detail[28];

    keys({"q"});
    const auto after = wait_for("mode=");
    EXPECT_EQ(non_empty(after), (std::vector<std::string>{"Exiting settings TUI.", "rc=0", "mode=cooked"}));
}

TEST_F(TuiInTmux, RedrawsOnResizeAndQuitsWithALoneEsc) {
    start();
    wait_for("Pelmarin Settings");
    tmux({"resize-window", "-t", "T", "-x", "43", "-y", "12"});
    // The tab bar cut to exactly 43 columns, which shows up only after a redraw at the new width.
    const auto small = wait_for("│ Targets │ Import │ Watch │ Templates │ J│");
    EXPECT_EQ(small[0], "┌Pelmarin Settings────────────────────────┐");

    keys({"Escape"});
    const auto after = wait_for("mode=");
    EXPECT_EQ(non_empty(after), (std::vector<std::string>{"Exiting settings TUI.", "rc=0", "mode=cooked"}));
}

TEST_F(TuiInTmux, TerminationSignalRestoresTheTerminal) {
    start();
    record_output();
    wait_for("Pelmarin Settings");
    const std::string pid = tui_pid();
    ASSERT_FALSE(pid.empty());
    ASSERT_TRUE(platform::run_process_capture({tool("kill"), "-TERM", pid}).ok());

    // The shell may report the signal on a line of its own; nothing of the screen is left.
    std::vector<std::string> after = non_empty(wait_for("mode="));
    if (!after.empty() && after.front() == "Terminated") after.erase(after.begin());
    // 143 is 128 plus 15, the number of SIGTERM. Unlike quitting by key, this way out prints no
    // farewell line.
    EXPECT_EQ(after, (std::vector<std::string>{"rc=143", "mode=cooked"}));
    wait_for_bracketed_paste("off");
}

}  // namespace
}  // namespace pelmarin
