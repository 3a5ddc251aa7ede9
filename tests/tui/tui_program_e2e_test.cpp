#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/uuid.hpp"
#include "support/program_run.hpp"
#include "support/shell_command.hpp"

namespace pelmarin {
namespace {

using testing::shell_quote;

// The full path of a tool on PATH: processes are started without a shell or a PATH search.
std::string tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (std::filesystem::exists(candidate)) return candidate.string();
    }
    return name;
}

using TuiProgram = testing::ProgramRunFixture;

TEST_F(TuiProgram, WithoutATerminalFailsWith2AndNoExitLine) {
    for (const char* program : {"pelmarin", "pelmarinw"}) {
        const auto r = run(program, {"--app-data-dir", app_data_.string(), "tui"});
        EXPECT_EQ(r.exit_code, 2) << program;
        EXPECT_EQ(r.out, "") << program;
        EXPECT_EQ(r.err, "ERROR [2]: failed to enable raw mode: Inappropriate ioctl for device (os error 25)\n")
            << program;
    }
}

// The real program in a tmux window of its own server: keys go in with send-keys, the
// screen comes back with capture-pane.
class TuiInTmux : public testing::ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        socket_ = "pelmarin-test-" + new_uuid_v4();
    }
    void TearDown() override {
        tmux({"kill-server"});
        ProgramRunFixture::TearDown();
    }

    platform::ProcessOutput tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {tool("tmux"), "-L", socket_});
        auto r = platform::run_process_capture(args);
        return r.ok() ? *r : platform::ProcessOutput{-1, {}, {}};
    }

    // Starts `pelmarin tui` in a 100x30 window; after it ends, the shell prints its exit code
    // and whether the terminal is back in canonical mode.
    void start() {
        const std::string program = (std::filesystem::path(PELMARIN_BINARY_DIR) / "pelmarin").string();
        const std::string command =
            "env PELMARIN_APP_DATA_DIR=" + shell_quote((root_ / "default-data").string()) +
            " HOME=" + shell_quote((root_ / "home").string()) + " XDG_DATA_HOME=" + shell_quote((root_ / "xdg").string()) +
            " PELMARIN_LOG= NO_COLOR=1 " + shell_quote(program) + " --app-data-dir " + shell_quote(app_data_.string()) +
            " tui; echo rc=$?; if stty -a | grep -q ' icanon'; then echo mode=cooked; else echo mode=raw; fi; sleep 600";
        const auto r = tmux({"new-session", "-d", "-s", "T", "-x", "100", "-y", "30", command});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    std::vector<std::string> screen() {
        std::vector<std::string> lines;
        std::istringstream text(tmux({"capture-pane", "-p", "-t", "T"}).out);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // The screen once `wanted` shows on it, polling for up to five seconds.
    std::vector<std::string> wait_for(const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> lines;
        for (;;) {
            lines = screen();
            for (const std::string& line : lines) {
                if (line.find(wanted) != std::string::npos) return lines;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "not on screen: " << wanted;
        return lines;
    }

    void keys(std::vector<std::string> names) {
        names.insert(names.begin(), {"send-keys", "-t", "T"});
        tmux(names);
    }

    static std::vector<std::string> non_empty(const std::vector<std::string>& lines) {
        std::vector<std::string> kept;
        for (const std::string& line : lines) {
            if (line.find_first_not_of(' ') != std::string::npos) kept.push_back(line);
        }
        return kept;
    }

    std::string socket_;
};

TEST_F(TuiInTmux, ShowsTitleAndTabsAndQuitsWithQ) {
    start();
    const auto lines = wait_for("Pelmarin Settings");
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
    const auto small = wait_for("│ Targets │ Import │ Watch │ Templates │ J│");
    EXPECT_EQ(small[0], "┌Pelmarin Settings────────────────────────┐");

    keys({"Escape"});
    const auto after = wait_for("mode=");
    EXPECT_EQ(non_empty(after), (std::vector<std::string>{"Exiting settings TUI.", "rc=0", "mode=cooked"}));
}

TEST_F(TuiInTmux, TerminationSignalRestoresTheTerminal) {
    start();
    wait_for("Pelmarin Settings");
    const std::string program = (std::filesystem::path(PELMARIN_BINARY_DIR) / "pelmarin").string();
    const auto found = platform::run_process_capture(
        {tool("pgrep"), "-f", "^" + program + " --app-data-dir " + app_data_.string() + " tui$"});
    ASSERT_TRUE(found.ok());
    const std::string pid = found->out.substr(0, found->out.find('\n'));
    ASSERT_FALSE(pid.empty());
    ASSERT_TRUE(platform::run_process_capture({tool("kill"), "-TERM", pid}).ok());

    // The shell may report the signal on a line of its own; nothing of the screen is left.
    std::vector<std::string> after = non_empty(wait_for("mode="));
    if (!after.empty() && after.front() == "Terminated") after.erase(after.begin());
    EXPECT_EQ(after, (std::vector<std::string>{"rc=143", "mode=cooked"}));
}

}  // namespace
}  // namespace pelmarin
