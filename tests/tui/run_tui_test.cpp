/*
 * Drives the whole settings screen loop against a fake terminal with a scripted queue of events,
 * then checks the returned status, the captured standard streams and the terminal's log. The
 * fixture's run helper builds the terminal, hands it to run_tui and collects the outcome. The log
 * lives in the fixture because run_tui owns the terminal, while the tests look at reads, closes
 * and written bytes afterwards. Screen bytes go to that log, so the captured output holds just the
 * exit line.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/os_error.hpp"
#include "support/fake_terminal.hpp"
#include "support/temp_folder.hpp"
#include "tui/run_tui.hpp"

namespace pelmarin::tui {
namespace {

using platform::Key;
using platform::KeyEvent;
using platform::KeyKind;
using platform::TerminalEvent;
using testing::FakeTerminal;
using testing::key_press;

// The search resumes one byte after each hit, so overlapping matches would count too.
std::size_t occurrences(const std::string& written, const std::string& sequence) {
    std::size_t count = 0;
    for (std::size_t at = written.find(sequence); at != std::string::npos; at = written.find(sequence, at + 1)) {
        ++count;
    }
    return count;
}

// A frame painted whole clears the screen first.
constexpr const char* kClear = "\x1b[2J";

class RunTui : public ::testing::Test {
protected:
    // The data folder is a temporary one without a database, so these runs start with a database
    // error on screen. That error does not make run_tui fail.
    AppConfig config(std::optional<std::string> language = std::nullopt) {
        AppConfig c;
        c.app_data_dir = folder_.path();
        c.targets = {Target{"notes", "notes", "/vaults/notes", std::nullopt, std::nullopt, "active"}};
        c.import.language = std::move(language);
        return c;
    }

    struct Outcome {
        Status status;
        std::string out;
        std::string err;
    };

    // The events are moved into the terminal when the opener is called, so one run can open a
    // single scripted terminal. A script must end with a quitting key unless the test wants the
    // read to fail.
    Outcome run(AppConfig c, std::deque<TerminalEvent> events, std::function<void(FakeTerminal&)> adjust = {}) {
        TerminalOpener open = [&]() -> Result<std::unique_ptr<platform::Terminal>> {
            auto terminal = std::make_unique<FakeTerminal>(log_, std::move(events));
            // Runs before the terminal is handed over, the last moment a test can set its sizes or
            // failures.
            if (adjust) adjust(*terminal);
            return std::unique_ptr<platform::Terminal>(std::move(terminal));
        };
        TuiPorts ports;
        ports.query_service_status = [] { return Result<std::string>(std::string("running")); };
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        Status status = run_tui(std::move(c), std::move(ports), open);
        // Both captures end before the result is returned, so a failing assertion in the test
        // prints normally.
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        return {std::move(status), std::move(out), std::move(err)};
    }

    testing::TempFolder folder_;
    FakeTerminal::Log log_;
};

// Both q and Esc quit. A language without its own text, here "fr", gets the English line.
TEST_F(RunTui, QuitKeysEndWithTheExitLineInTheWorkingCopysLanguage) {
    struct Case {
        TerminalEvent key;
        std::optional<std::string> language;
        std::string line;
    };
    const std::vector<Case> cases = {
        {key_press(U'q'), std::nullopt, "Exiting settings TUI.\n"},
        {key_press(Key::esc), std::nullopt, "Exiting settings TUI.\n"},
        {key_press(U'q'), "zh-CN", "正在退出设置界面。\n"},
        {key_press(U'q'), "fr", "Exiting settings TUI.\n"},
    };
    for (const auto& c : cases) {
        // The log would otherwise add up over the cases, and the exact counts of one close and one
        // read would fail from the second case on.
        log_ = {};
        const Outcome o = run(config(c.language), {c.key});
        EXPECT_TRUE(o.status.ok());
        EXPECT_EQ(o.out, c.line);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(log_.closes, 1);
        EXPECT_EQ(log_.reads, 1);
        EXPECT_NE(log_.written.find("┌Pelmarin "), std::string::npos);
    }
}

TEST_F(RunTui, FirstFrameShowsTheDatabaseErrorAndTheServiceState) {
    const Outcome o = run(config(), {key_press(U'q')});
    EXPECT_TRUE(o.status.ok());
    EXPECT_NE(log_.written.find("⚠ DB error: unable to open database file"), std::string::npos);
}

// If the release of q acted as a press, the loop would stop after one read instead of four. The
// unspecified event and the resize must not end it either.
TEST_F(RunTui, RedrawsAfterEveryEventAndOnlyKeyPressesAct) {
    KeyEvent release = KeyEvent::character(U'q');
    release.kind = KeyKind::release;
    const Outcome o = run(config(),
                          {TerminalEvent::of_key(release), TerminalEvent{}, TerminalEvent::resized(), key_press(U'q')},
                          [](FakeTerminal& t) { t.sizes_after_resize = {{43, 12}}; });
    EXPECT_TRUE(o.status.ok());
    EXPECT_EQ(log_.reads, 4);
    // The resized frame is painted whole: the screen is cleared once more.
    EXPECT_EQ(occurrences(log_.written, kClear), 2u);
}

// After a stop the terminal's contents can't be relied on, so drawing just the differences from
// the last frame would leave the shell's text in place.
TEST_F(RunTui, AContinueAfterAStopRepaintsTheWholeScreen) {
    const Outcome o = run(config(), {TerminalEvent{}, TerminalEvent::continued(), key_press(U'q')});
    EXPECT_TRUE(o.status.ok());
    EXPECT_EQ(log_.reads, 3);
    // The first frame and the one after the continue; the frame after the other event adds nothing.
    // The shell showed the cursor meanwhile: the repaint hides it again.
    EXPECT_EQ(occurrences(log_.written, kClear), 2u);
    EXPECT_EQ(occurrences(log_.written, std::string("\x1b[?25l\x1b[0m") + kClear), 2u);
    // Searching from the last clear proves that the title was drawn again, not merely left over
    // from the first frame.
    EXPECT_NE(log_.written.find("┌Pelmarin ", log_.written.rfind(kClear)), std::string::npos);
}

// With an empty script the very first read fails. The terminal is still closed once, and the exit
// line moves to standard error.
TEST_F(RunTui, AFailedReadEndsWithTheErrorAndTheExitLineOnStandardError) {
    const Outcome o = run(config(), {});
    ASSERT_FALSE(o.status.ok());
    EXPECT_EQ(o.status.error().full_message(), "console read failed");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Exiting settings TUI.\n");
    EXPECT_EQ(log_.closes, 1);
}

// The exit line depends on the console having been both opened and closed properly. A refused
// opener leaves nothing to close, and a failed close turns even a normal quit into an error.
TEST_F(RunTui, ConsoleFailuresAtStartOrEndWriteNoExitLine) {
    TerminalOpener refuse = []() -> Result<std::unique_ptr<platform::Terminal>> {
        return platform::os_error(25).context("failed to enable raw mode");
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Status refused = run_tui(config(), {}, refuse);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(refused.ok());
    // Compares just the outer context, since the text of the system error beneath it differs
    // between platforms.
    EXPECT_EQ(refused.error().outermost_message(), "failed to enable raw mode");

    const Outcome o = run(config(), {key_press(U'q')}, [](FakeTerminal& t) { t.fail_close = true; });
    ASSERT_FALSE(o.status.ok());
    EXPECT_EQ(o.status.error().full_message(), "failed to disable raw mode");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace pelmarin::tui
