// `pelmarinw tray` with the headless icon host, driven through its control FIFO. The program
// runs from a copy beside a stand-in console program, so Settings can be seen to start it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "support/program_run.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

class TrayRun : public testing::ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        bin_ = root_ / "bin";
        fs::create_directories(bin_);
        fs::copy_file(fs::path(PELMARIN_BINARY_DIR) / "pelmarinw", bin_ / "pelmarinw");
        write_text(bin_ / "pelmarin", "#!/bin/sh\necho \"$@\" >> '" + (root_ / "settings-started").string() + "'\n");
        fs::permissions(bin_ / "pelmarin", fs::perms::owner_all);
        fifo_ = root_ / "tray-control";
        ASSERT_TRUE(testing::make_fifo(fifo_));
    }

    // Starts the tray; its result arrives when it has ended.
    std::future<platform::ProcessOutput> start_tray(std::vector<platform::EnvChange> env = {}) {
        env.insert(env.end(), {{"PELMARIN_APP_DATA_DIR", (root_ / "default-data").string()},
                               {"HOME", (root_ / "home").string()},
                               {"XDG_DATA_HOME", (root_ / "xdg").string()},
                               {"PELMARIN_LOG", "info"},
                               {"PELMARIN_TRAY_CONTROL", fifo_.string()}});
        const std::vector<std::string> argv = {(bin_ / "pelmarinw").string(), "--app-data-dir", app_data_.string(),
                                               "tray"};
        return std::async(std::launch::async, [argv, env] {
            auto result = platform::run_process_capture(argv, env);
            return result.ok() ? *result : platform::ProcessOutput{-1, {}, {}};
        });
    }

    void send(const std::string& line) { std::ofstream(fifo_) << line << "\n"; }

    std::string log() {
        std::string all;
        if (!fs::exists(app_data_ / "logs")) return all;
        for (const auto& entry : fs::directory_iterator(app_data_ / "logs")) all += read_text(entry.path());
        return all;
    }

    // Polls until the text appears in the log (or about ten seconds have passed).
    bool logged(const std::string& text, std::size_t times = 1) {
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

TEST_F(TrayRun, MenuSettingsTaskbarRestartAndQuit) {
    auto tray = start_tray();
    ASSERT_TRUE(logged("INFO pelmarin::tray: Pelmarin tray started (0 watch dir(s))")) << log();
    EXPECT_TRUE(logged("icon added: tooltip=\"Pelmarin - No watch dirs\" icon=(none)")) << log();

    send("menu");
    EXPECT_TRUE(logged("menu shown: | 1001 Settings | 1002 Auto-start | ---- | 1003 Quit")) << log();

    send("dblclick");
    send("command 1001");
    EXPECT_TRUE(logged("opened settings TUI: " + (bin_ / "pelmarin").string(), 2)) << log();
    for (int i = 0; i < 100 && read_text(root_ / "settings-started") != "tui\ntui\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_text(root_ / "settings-started"), "tui\ntui\n");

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
    EXPECT_TRUE(logged("menu shown: | 1001 Settings | 1002 Auto-start | ---- | 1003 Quit")) << log();

    send("command 1003");
    ASSERT_EQ(tray.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(tray.get().exit_code, 0);
}

}  // namespace
}  // namespace pelmarin
