/*
 * Drives the tray controller in process, calling its handlers directly where a real icon would
 * deliver messages. A fake host records what the controller asks of the icon, and a fake registry
 * stands behind the service callbacks; the tests compare both, the shared stop flag and the
 * captured log with what is expected. In each controller test attach comes before the first event,
 * because the host reaches the controller only that way. The last test checks the UTF-16 limit of
 * tooltips on its own.
 */
#include "tray/tray_controller.hpp"

#include <gtest/gtest.h>

#include "platform/os_error.hpp"
#include "support/log_capture.hpp"

namespace pelmarin::tray {
namespace {

// Records what the controller asks of the icon's host.
class FakeHost final : public platform::TrayHost {
public:
    std::vector<std::string> calls;
    std::vector<platform::TrayMenuEntry> last_menu;
    bool menu_fails = false;

    void add_icon(const std::string& tooltip, const std::filesystem::path& program) override {
        calls.push_back("add " + tooltip + " " + program.string());
    }
    void remove_icon() override { calls.push_back("remove"); }
    void set_tooltip(const std::string& tooltip) override { calls.push_back("tooltip " + tooltip); }
    Status show_menu(const std::vector<platform::TrayMenuEntry>& entries) override {
        // A failing menu returns before anything is recorded, so last_menu and calls keep their
        // earlier contents.
        if (menu_fails) return platform::os_error(12).context("no menu");
        last_menu = entries;
        calls.push_back("menu");
        return {};
    }
    void close() override { calls.push_back("close"); }
    // Returns at once, since the tests feed events to the controller themselves.
    void run_message_loop() override {}
};

// An autostart entry in memory that can be made unreachable.
struct FakeRegistry {
    bool value = false;
    // Makes all three autostart services fail, reading as well as writing.
    bool key_missing = false;
    std::vector<std::string> settings_started;

    // The callbacks hold a pointer to this object, so it must stay in place for as long as a
    // controller uses them. The fixture ensures that: registry_ is its member, while each
    // controller is a local of a test body.
    TrayServices services() {
        TrayServices s;
        s.autostart_enabled = [this]() -> Result<bool> {
            if (key_missing) return platform::os_error(2).context("failed to open HKCU\\Run");
            return value;
        };
        s.enable_autostart = [this](const std::filesystem::path&) -> Status {
            if (key_missing) return platform::os_error(2).context("failed to open HKCU\\Run for writing");
            value = true;
            return {};
        };
        s.disable_autostart = [this]() -> Status {
            if (key_missing) return platform::os_error(2).context("failed to open HKCU\\Run for writing");
            value = false;
            return {};
        };
        s.open_settings = [this](const std::filesystem::path& p) { settings_started.push_back(p.string()); };
        return s;
    }
};

class Tray : public ::testing::Test {
protected:
    // The autostart argument sets only the state the controller starts with; registry_.value stays
    // false unless a test or a command changes it.
    TrayController make(std::string language = "en", bool autostart = false) {
        TrayState state;
        state.tooltip = "Pelmarin - No watch dirs";
        state.program_path = "/opt/pelmarin/pelmarinw";
        state.console_program_path = "/opt/pelmarin/pelmarin";
        state.language = std::move(language);
        state.autostart_enabled = autostart;
        return TrayController(state, stop_, registry_.services());
    }
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    FakeRegistry registry_;
    FakeHost host_;
};

TEST_F(Tray, TooltipCountsTheWatchedFolders) {
    EXPECT_EQ(tray_tooltip(0, "en"), "Pelmarin - No watch dirs");
    EXPECT_EQ(tray_tooltip(3, "en"), "Pelmarin - Watching 3 dir(s)");
    EXPECT_EQ(tray_tooltip(3, "zh-CN"), "Pelmarin - 监控中 (3 个目录)");
}

TEST_F(Tray, MenuHasItsIdsTextsAndTheCheckMarkOfTheRegistry) {
    struct Case {
        std::string language;
        bool autostart;
        std::string autostart_text;
        std::string quit_text;
    };
    const std::vector<Case> cases = {
        {"en", false, "Auto-start", "Quit"},
        {"en", true, "Auto-start ✓", "Quit"},
        {"zh-CN", true, "开机自启 ✓", "退出"},
    };
    // registry_.value is false in all three cases, so the expected tick follows the state given to
    // make and shows that opening the menu does not read the entry anew.
    for (const Case& c : cases) {
        TrayController tray = make(c.language, c.autostart);
        tray.attach(host_);
        tray.on_icon_message(platform::tray_mouse::kRightButtonUp);
        const auto& menu = host_.last_menu;
        // Stops the test here on a wrong size, because the lines below index the entries.
        ASSERT_EQ(menu.size(), 4u);
        EXPECT_EQ(menu[0].id, kMenuSettings);
        EXPECT_EQ(menu[1].id, kMenuAutostart);
        EXPECT_EQ(menu[1].text, c.autostart_text);
        EXPECT_EQ(menu[1].checked, c.autostart);
        EXPECT_TRUE(menu[2].separator);
        EXPECT_EQ(menu[3].id, kMenuQuit);
        EXPECT_EQ(menu[3].text, c.quit_text);
    }
}

TEST_F(Tray, AutostartToggleWritesRemovesAndRereadsTheEntry) {
    TrayController tray = make();
    tray.attach(host_);
    // The first command finds autostart off and writes the entry, the second finds it on and
    // removes it. Checking the registry and the state after each shows that the two stay in step.
    tray.on_command(kMenuAutostart);
    EXPECT_TRUE(registry_.value);
    EXPECT_TRUE(tray.state().autostart_enabled);
    tray.on_command(kMenuAutostart);
    EXPECT_FALSE(registry_.value);
    EXPECT_FALSE(tray.state().autostart_enabled);
}

// The controller starts out believing autostart is on, so the first command tries to remove the
// entry. That fails, and so does reading it back, which leaves the state off. The second command
// therefore takes the other branch and fails with the message for setting it.
TEST_F(Tray, AMissingRunKeyIsLoggedAndLeavesTheItemUnchecked) {
    registry_.key_missing = true;
    TrayController tray = make("en", true);
    tray.attach(host_);
    const std::string logs = testing::capture_logs([&] { tray.on_command(kMenuAutostart); });
    EXPECT_NE(logs.find("ERROR pelmarin::tray: failed to remove autostart: failed to open HKCU\\Run for writing"),
              std::string::npos)
        << logs;
    EXPECT_FALSE(tray.state().autostart_enabled);

    const std::string again = testing::capture_logs([&] { tray.on_command(kMenuAutostart); });
    EXPECT_NE(again.find("failed to set autostart: failed to open HKCU\\Run for writing"), std::string::npos) << again;
}

TEST_F(Tray, SettingsAndDoubleClickEachStartTheConsoleProgram) {
    TrayController tray = make();
    tray.attach(host_);
    tray.on_icon_message(platform::tray_mouse::kLeftDoubleClick);
    tray.on_icon_message(platform::tray_mouse::kLeftDoubleClick);
    tray.on_command(kMenuSettings);
    tray.on_icon_message(0x202);  // other mouse messages do nothing
    // Two double clicks and one menu command make three starts, each with console_program_path
    // rather than program_path.
    EXPECT_EQ(registry_.settings_started, std::vector<std::string>(3, "/opt/pelmarin/pelmarin"));
    EXPECT_TRUE(host_.calls.empty());
}

TEST_F(Tray, QuitAndTerminateSetTheStopFlagAndCloseTheWindow) {
    for (bool by_signal : {false, true}) {
        // Both rounds share the fixture's flag and host, so what the first round left must be
        // cleared or the second would pass on old results.
        stop_->store(false);
        host_.calls.clear();
        TrayController tray = make();
        tray.attach(host_);
        const std::string logs = testing::capture_logs([&] {
            if (by_signal) tray.on_terminate();
            else tray.on_command(kMenuQuit);
        });
        EXPECT_TRUE(stop_->load());
        EXPECT_EQ(host_.calls, std::vector<std::string>{"close"});
        // Only the menu path logs a command; on_terminate reaches the same end without that line.
        EXPECT_EQ(logs.find("menu command") != std::string::npos, !by_signal) << logs;
    }
}

TEST_F(Tray, UnknownCommandsAreLoggedAndIgnored) {
    TrayController tray = make();
    tray.attach(host_);
    const std::string logs = testing::capture_logs([&] { tray.on_command(4711); });
    EXPECT_NE(logs.find("INFO pelmarin::tray: menu command: id=4711"), std::string::npos) << logs;
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_FALSE(stop_->load());
}

TEST_F(Tray, TaskbarRestartAddsTheIconAgainWithTheSameTooltip) {
    TrayController tray = make();
    tray.attach(host_);
    tray.add_icon();
    tray.on_taskbar_created();
    // The second add comes with no remove before it, and repeats both the tooltip and the program
    // path.
    EXPECT_EQ(host_.calls, std::vector<std::string>(2, "add Pelmarin - No watch dirs /opt/pelmarin/pelmarinw"));
}

TEST_F(Tray, AMenuThatCannotBeCreatedIsLogged) {
    host_.menu_fails = true;
    TrayController tray = make();
    tray.attach(host_);
    const std::string logs = testing::capture_logs([&] { tray.on_icon_message(platform::tray_mouse::kRightButtonUp); });
    // The expected text ends at the colon because the system's own wording of the error follows
    // it.
    EXPECT_NE(logs.find("ERROR pelmarin::tray: CreatePopupMenu failed: no menu: "), std::string::npos) << logs;
}

TEST(TrayTooltipUnits, KeepsAtMost127Utf16Units) {
    EXPECT_EQ(platform::tray_tooltip_units("Pelmarin - No watch dirs"), u"Pelmarin - No watch dirs");
    EXPECT_EQ(platform::tray_tooltip_units(std::string(127, 'a')).size(), 127u);
    EXPECT_EQ(platform::tray_tooltip_units(std::string(300, 'a')), std::u16string(127, u'a'));
    // A character outside the basic plane takes two units; the cut may split it.
    const std::string text = std::string(126, 'a') + "\xF0\x9F\x98\x80";
    // 126 letters and a surrogate pair make 128 units; the cut at 127 keeps the first half of the
    // pair, 0xD83D, as the last unit.
    const std::u16string units = platform::tray_tooltip_units(text);
    ASSERT_EQ(units.size(), 127u);
    EXPECT_EQ(units.back(), char16_t(0xD83D));
    EXPECT_EQ(platform::tray_tooltip_units("监控"), u"监控");
}

}  // namespace
}  // namespace pelmarin::tray
