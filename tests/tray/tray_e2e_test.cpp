// `pelmarinw tray` with the headless icon host, driven through its control FIFO. The program
// runs from a copy beside a stand-in console program, so Settings can be seen to start it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/background_process.hpp"
#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"
#include "platform/tray_control.hpp"
#include "support/program_run.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

// Sets up a private program folder and control FIFO for each test. A test starts the tray in
// another process, writes lines to the FIFO and then polls the log, because a sent line returns
// before the tray has acted on it.
class TrayRun : public testing::ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        bin_ = root_ / "bin";
        fs::create_directories(bin_);
        fs::copy_file(fs::path(PELMARIN_BINARY_DIR) / "pelmarinw", bin_ / "pelmarinw");
        // Each start appends its arguments as one line, so the file shows both how often the
        // console program was started and with what.
        write_text(bin_ / "pelmarin", "#!/bin/sh\necho \"$@\" >> '" + (root_ / "settings-started").string() + "'\n");
        fs::permissions(bin_ / "pelmarin", fs::perms::owner_all);
        fifo_ = root_ / "tray-control";
        ASSERT_TRUE(testing::make_fifo(fifo_));
    }

    std::vector<platform::EnvChange> tray_env(const fs::path& fifo, std::vector<platform::EnvChange> env = {}) const {
        env.insert(env.end(), {{"PELMARIN_APP_DATA_DIR", (root_ / "default-data").string()},
                               {"HOME", (root_ / "home").string()},
                               {"XDG_DATA_HOME", (root_ / "xdg").string()},
                               {"PELMARIN_LOG", "info"},
                               {"PELMARIN_TRAY_CONTROL", fifo.string()}});
        return env;
    }

    std::vector<std::string> tray_argv() const {
        return {(bin_ / "pelmarinw").string(), "--app-data-dir", app_data_.string(), "tray"};
    }

    // Starts the tray; its result arrives when it has ended.
    std::future<platform::ProcessOutput> start_tray(std::vector<platform::EnvChange> env = {}) {
        // The arguments and environment are built before the thread starts, so it does not touch
        // the fixture. The future's destructor waits for the task, so a test has to make the tray
        // quit before it lets the future go.
        return std::async(std::launch::async, [argv = tray_argv(), env = tray_env(fifo_, std::move(env))] {
            auto result = platform::run_process_capture(argv, env);
            return result.ok() ? *result : platform::ProcessOutput{-1, {}, {}};
        });
    }

    // Starts a tray whose process id the test can signal, driven through its own FIFO.
    platform::BackgroundProcess start_tray_process(const fs::path& fifo, const std::string& name) {
        auto process = platform::BackgroundProcess::start(tray_argv(), tray_env(fifo), root_ / (name + ".out"));
        EXPECT_TRUE(process.ok());
        return std::move(process).value();
    }

    // The configuration with one watched folder, written before the tray reads it.
    void watch_one_folder() {
        // The program runs once first, and the watch table is then added behind whatever
        // config.toml holds. It has to come last: in TOML, keys written after the table header
        // would belong to that table.
        pelmarin({"jobs", "list"});
        fs::create_directories(root_ / "watched");
        write_text(app_data_ / "config.toml", read_text(app_data_ / "config.toml") + "\n[[watch]]\npath = \"" +
                                                  (root_ / "watched").string() + "\"\ndebounce_secs = 1\n");
    }

    // Waits up to ten seconds for the process to end; its exit code, or -1 when it did not.
    static int ended(platform::BackgroundProcess& process) {
        // 200 rounds of 50 ms make the ten seconds. The -1 differs from the 0 that the tests
        // expect, so a process that hangs fails the check too.
        for (int i = 0; i < 200 && !process.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return process.finished() ? process.exit_code() : -1;
    }

    // Sends the line as an outside driver of the tray does.
    static void send_to(const fs::path& fifo, const std::string& line) {
        // send_tray_control takes the FIFO from this process's environment, not from an argument.
        // The variable is switched just for the call and then put back, so that sending to a
        // second tray does not redirect later input.
        const auto saved = platform::get_env("PELMARIN_TRAY_CONTROL");
        platform::set_env_var("PELMARIN_TRAY_CONTROL", fifo.string());
        const Status sent = platform::send_tray_control(line);
        platform::set_env_var("PELMARIN_TRAY_CONTROL", saved);
        EXPECT_TRUE(sent.ok()) << sent.error().full_message();
    }
    void send(const std::string& line) { send_to(fifo_, line); }

    // Joins the log files in directory order, which is unspecified, so the result is good for
    // searching but not for comparing the order of lines across files. Before the log folder
    // exists it is empty.
    std::string log() {
        std::string all;
        if (!fs::exists(app_data_ / "logs")) return all;
        for (const auto& entry : fs::directory_iterator(app_data_ / "logs")) all += read_text(entry.path());
        return all;
    }

    // Polls until the text appears in the log (or about ten seconds have passed).
    bool logged(const std::string& text, std::size_t times = 1) {
        // Searches the whole log each time, so a line from an earlier step counts as well. To wait
        // for a repeated line, pass the total expected since the test began, not the number of new
        // ones.
        for (int i = 0; i < 200; ++i) {
            const std::string all = log();
            std::size_t found = 0;
            for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
            if (found >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    fs::path bin_;
    fs::path fifo_;
};

TEST_F(TrayRun, InputForATrayThatDoesNotRunFailsAtOnce) {
    // The FIFO exists but nobody reads it. An ordinary blocking open for writing would wait for a
    // reader, so this also checks that the sender does not hang.
    platform::set_env_var("PELMARIN_TRAY_CONTROL", fifo_.string());
    const Status sent = platform::send_tray_control("menu");
    platform::set_env_var("PELMARIN_TRAY_CONTROL", std::nullopt);
    EXPECT_FALSE(sent.ok());
}

TEST_F(TrayRun, MenuSettingsTaskbarRestartAndQuit) {
    auto tray = start_tray();
    // Nothing may be sent before this line is logged, since input for a tray that is not running
    // fails.
    ASSERT_TRUE(logged("INFO pelmarin::tray: Pelmarin tray started (0 watch dir(s))")) << log();
    EXPECT_TRUE(logged("icon added: tooltip=\"Pelmarin - No watch dirs\" icon=(none)")) << log();

    send("menu");
    EXPECT_TRUE(logged("menu shown: | 1001 Settings | 1002 Auto-start | ---- | 1003 Quit")) << log();

    send("dblclick");
    send("command 1001");
    EXPECT_TRUE(logged("opened settings TUI: " + (bin_ / "pelmarin").string(), 2)) << log();
    // The log line tells of the start, but the script writes its file in its own time, so the file
    // is polled for up to five seconds more.
    for (int i = 0; i < 100 && read_text(root_ / "settings-started") != "tui\ntui\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_text(root_ / "settings-started"), "tui\ntui\n");

    // The first add logged no icon. The file appears beside the program only now, so finding its
    // path in the next add shows that the icon is looked up again each time.
    write_text(bin_ / "pelmarin.ico", "not really an icon");
    send("taskbar-created");
    EXPECT_TRUE(logged("icon added: tooltip=\"Pelmarin - No watch dirs\" icon=" + (bin_ / "pelmarin.ico").string()))
        << log();

    send("command 1003");
    ASSERT_EQ(tray.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto result = tray.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string all = log();
    for (const char* line : {"menu command: id=1001", "menu command: id=1003", "tray window destroyed", "icon removed",
                             "Pelmarin tray exiting"}) {
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    }
}

TEST_F(TrayRun, AutostartToggleWritesAndRemovesTheRunValue) {
    const fs::path registry = root_ / "registry.reg";
    auto tray = start_tray({{"PELMARIN_REGISTRY_FILE", registry.string()}});
    ASSERT_TRUE(logged("Pelmarin tray started")) << log();

    // The value as registry file text, with the inner quotes escaped: "Pelmarin"="\"<path>\"
    // tray". The quotes around the path keep it one argument even if it contains spaces.
    const std::string run_value = "\"Pelmarin\"=\"\\\"" + (bin_ / "pelmarinw").string() + "\\\" tray\"";
    send("command 1002");
    for (int i = 0; i < 200 && read_text(registry).find(run_value) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(read_text(registry).find(run_value), std::string::npos) << read_text(registry);
    send("menu");
    EXPECT_TRUE(logged("1002 Auto-start ✓ [checked]")) << log();

    send("command 1002");
    for (int i = 0; i < 200 && read_text(registry).find("\"Pelmarin\"=") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_text(registry).find("\"Pelmarin\"="), std::string::npos) << read_text(registry);
    send("menu");
    // This text can only come from the second menu, because the first one was shown with the item
    // checked.
    EXPECT_TRUE(logged("menu shown: | 1001 Settings | 1002 Auto-start | ---- | 1003 Quit")) << log();

    send("command 1003");
    ASSERT_EQ(tray.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(tray.get().exit_code, 0);
}

TEST_F(TrayRun, SigtermWhileTheWatcherRunsEndsLikeQuit) {
    watch_one_folder();
    auto tray = start_tray_process(fifo_, "tray");
    ASSERT_TRUE(logged("Pelmarin tray started (1 watch dir(s))")) << log();
    EXPECT_TRUE(logged("icon added: tooltip=\"Pelmarin - Watching 1 dir(s)\"")) << log();
    ASSERT_TRUE(logged("watcher started with 1 path(s)")) << log();
    // The file holds the tray's own process id, so the watcher runs inside the tray process rather
    // than in a child.
    EXPECT_EQ(read_text(app_data_ / "pelmarin-watch.pid"), std::to_string(tray.id()));

    ASSERT_EQ(platform::run_process_capture({"/bin/kill", "-TERM", std::to_string(tray.id())})->exit_code, 0);
    // An exit code of 0 means the signal was handled; its default action would have killed the
    // process before the closing lines were logged.
    EXPECT_EQ(ended(tray), 0) << read_text(root_ / "tray.out");
    const std::string all = log();
    for (const char* line : {"tray window destroyed", "icon removed", "Pelmarin tray exiting"}) {
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    }
    EXPECT_EQ(all.find("ERROR"), std::string::npos) << all;
}

// A tray whose watcher cannot lock its pid file runs on without it, and says so.
TEST_F(TrayRun, APidFileThatCannotBeLockedLeavesTheTrayWithoutAWatcher) {
    watch_one_folder();
    // A directory in the place of the pid file makes opening it for writing fail for every user,
    // root included, which file modes would not do.
    fs::create_directory(app_data_ / "pelmarin-watch.pid");
    auto tray = start_tray_process(fifo_, "tray");
    EXPECT_TRUE(logged("tray watcher exited with error: cannot lock the watcher's pid file " +
                       (app_data_ / "pelmarin-watch.pid").string() + ": Is a directory"))
        << log();
    EXPECT_TRUE(logged("tooltip changed: \"Pelmarin - Watcher not running\"")) << log();
    // Checked only after the tooltip has changed; before that, a missing line could just mean that
    // the watcher had not got so far.
    EXPECT_EQ(log().find("watcher started"), std::string::npos) << log();
    send("command 1003");
    EXPECT_EQ(ended(tray), 0) << read_text(root_ / "tray.out");
}

TEST_F(TrayRun, ASecondTrayRunsOnWithoutAWatcherOfItsOwn) {
    watch_one_folder();
    auto first = start_tray_process(fifo_, "first");
    ASSERT_TRUE(logged("watcher started with 1 path(s)")) << log();

    const fs::path second_fifo = root_ / "second-control";
    ASSERT_TRUE(testing::make_fifo(second_fifo));
    auto second = start_tray_process(second_fifo, "second");
    // Both trays use the same data folder and so the same logs: the first tray's start line is
    // already there, and the second makes two.
    ASSERT_TRUE(logged("Pelmarin tray started (1 watch dir(s))", 2)) << log();
    EXPECT_TRUE(logged("ERROR pelmarin::tray: tray watcher exited with error: Another watcher instance is already "
                       "running."))
        << log();
    // Its icon no longer claims to watch anything.
    EXPECT_TRUE(logged("tooltip changed: \"Pelmarin - Watcher not running\"")) << log();
    // The second tray still answers its menu, and its Quit leaves the first one and its watcher alone.
    send_to(second_fifo, "menu");
    // One match is enough, because the first tray is never asked for its menu in this test.
    EXPECT_TRUE(logged("menu shown: | 1001 Settings", 1)) << log();
    send_to(second_fifo, "command 1003");
    EXPECT_EQ(ended(second), 0) << read_text(root_ / "second.out");
    EXPECT_FALSE(first.finished());
    // The pid file must still name the first tray, which shows that the second neither overwrote
    // it on starting nor removed it on leaving.
    EXPECT_EQ(read_text(app_data_ / "pelmarin-watch.pid"), std::to_string(first.id()));

    send("command 1003");
    EXPECT_EQ(ended(first), 0) << read_text(root_ / "first.out");
}

}  // namespace
}  // namespace pelmarin
