#include "agent/watcher/watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/pid_file_lock.hpp"
#include "platform/process_liveness.hpp"
#include "support/import_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/toast_log.hpp"

namespace pelmarin {
namespace {

using namespace std::chrono_literals;
using testing::write_file;
namespace fs = std::filesystem;

class RunWatcher : public testing::ImportFixture {
protected:
    RunWatcher() {
        fs::create_directories(config.app_data_dir);
        WatchConfig entry;
        entry.path = dir / "in";
        entry.debounce_secs = 0;
        config.watch.push_back(entry);
    }

    fs::path pid_file() const { return config.app_data_dir / "pelmarin-watch.pid"; }

    // Waits for the condition; the limit only keeps a broken run from hanging, and is generous
    // because a loaded machine (or Wine) can be slow.
    static bool eventually(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
        return condition();
    }

    int64_t count_settled(const std::string& name) {
        return std::stoll(query_text("SELECT COUNT(*) FROM items WHERE status IN ('success', 'duplicate') AND "
                                     "source_path = '" + (dir / "in" / name).string() + "'")
                              .value_or("-1"));
    }

    testing::ToastLogFile toasts{dir / "toasts.jsonl"};
};

TEST_F(RunWatcher, RunsUntilTheFlagIsSetAndThenRemovesItsPidFile) {
    write_file(dir / "in/first.md", "first");
    const AppContext& ctx = context();
    StopFlag stop = make_stop_flag();
    std::string logs;
    logs = testing::capture_logs([&] {
        auto running = std::async(std::launch::async, [&] { return run_watcher(ctx, std::nullopt, stop); });
        const auto ended = [&] { return running.wait_for(0s) == std::future_status::ready; };
        // The file is made when its lock is taken and the id written after, so a look between
        // the two finds it empty.
        const std::string own_id = std::to_string(platform::current_process_id());
        ASSERT_TRUE(eventually([&] { return fs::exists(pid_file()) && testing::read_file(pid_file()) == own_id; }))
            << (fs::exists(pid_file()) ? testing::read_file(pid_file()) : "no pid file");
        ASSERT_TRUE(eventually([&] { return count_rows("items") == 1 || ended(); }));
        ASSERT_FALSE(ended()) << running.get().error().full_message();
        write_file(dir / "in/second.md", "second");
        ASSERT_TRUE(eventually([&] { return count_settled("second.md") == 1; }));

        // Promptly, and not only after a long wait: a pass is 200 ms, and what is left of the
        // file's processing is its toast.
        const auto asked = std::chrono::steady_clock::now();
        stop->store(true);
        ASSERT_EQ(running.wait_for(120s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
        auto outcome = running.get();
        EXPECT_TRUE(outcome.ok()) << outcome.error().full_message();
    });
    EXPECT_FALSE(fs::exists(pid_file()));
    const std::string in = (dir / "in").string();
    for (const std::string line :
         {"INFO pelmarin::agent::watcher: watching directory: " + in + " (target: None, extensions: None)\n",
          std::string("INFO pelmarin::agent::watcher: watcher started with 1 path(s), debounce 0s\n"),
          "INFO pelmarin::agent::watcher: startup scan imported: " + (dir / "in" / "first.md").string() + "\n",
          std::string("INFO pelmarin::agent::watcher: startup scan complete: 1 file(s) imported, 0 skipped\n"),
          "INFO pelmarin::agent::watcher: queued stable file: " + (dir / "in" / "second.md").string() +
              " (total queued: 1)\n",
          std::string("INFO pelmarin::agent::watcher: watcher received shutdown signal\n")}) {
        EXPECT_NE(logs.find(line), std::string::npos) << line << logs;
    }
}

// Another watcher of the folder holds the pid file's lock (two holders in one process exclude
// each other as two processes do).
TEST_F(RunWatcher, AWatcherHoldingThePidFileRefusesTheStart) {
    auto holder = platform::PidFileLock::take(pid_file());
    ASSERT_TRUE(holder.ok() && *holder);
    const std::string held = " " + std::to_string(platform::current_process_id()) + "\n";
    ASSERT_TRUE((*holder)->write(held).ok());
    for (const auto& [language, text] : std::vector<std::pair<std::string, std::string>>{
             {"en", "Another watcher instance is already running."}, {"zh-CN", "已有另一个监控实例在运行。"}}) {
        config.import.language = language;
        auto outcome = run_watcher(context(), std::nullopt, make_stop_flag());
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().full_message(), text);
    }
    EXPECT_EQ(testing::read_file(pid_file()), held);
}

// Only a live holder of the lock keeps a watcher out, never what a file left behind names: here
// a process that is alive (this one) but holds no lock.
TEST_F(RunWatcher, APidFileNamingALiveProcessWithoutTheLockIsTakenOver) {
    write_file(pid_file(), " " + std::to_string(platform::current_process_id()) + "\n");
    StopFlag stop = make_stop_flag();
    const AppContext& ctx = context();
    auto running = std::async(std::launch::async, [&] { return run_watcher(ctx, std::nullopt, stop); });
    const auto ended = [&] { return running.wait_for(0s) == std::future_status::ready; };
    ASSERT_TRUE(eventually([&] {
        return ended() || testing::read_file(pid_file()) == std::to_string(platform::current_process_id());
    }));
    stop->store(true);
    auto outcome = running.get();
    EXPECT_TRUE(outcome.ok()) << outcome.error().full_message();
    EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(RunWatcher, AFlagSetBeforeTheStartEndsTheRunAfterTheScan) {
    auto outcome = run_watcher(context(), std::vector<fs::path>{dir / "in"}, [] {
        StopFlag stop = make_stop_flag();
        stop->store(true);
        return stop;
    }());
    EXPECT_TRUE(outcome.ok());
    EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(RunWatcher, AFileTheStartUpScanImportedComesAgainOnlyWithNewContent) {
    write_file(dir / "in/kept.md", "kept");
    write_file(dir / "in/changed.md", "old");
    const AppContext& ctx = context();
    StopFlag stop = make_stop_flag();
    auto running = std::async(std::launch::async, [&] { return run_watcher(ctx, std::nullopt, stop); });
    ASSERT_TRUE(eventually([&] { return count_settled("kept.md") == 1 && count_settled("changed.md") == 1; }));
    // Changes reported for files the scan took, as when they are written while it runs. The
    // last file settles no earlier than the others and is taken after them in a pass.
    write_file(dir / "in/kept.md", "kept");
    write_file(dir / "in/changed.md", "new");
    write_file(dir / "in/later.md", "later");
    ASSERT_TRUE(eventually([&] { return count_settled("later.md") == 1; }));
    stop->store(true);
    EXPECT_TRUE(running.get().ok());
    EXPECT_EQ(count_rows("items"), 4);
    EXPECT_EQ(count_settled("kept.md"), 1);
    EXPECT_EQ(count_settled("changed.md"), 2);
}

// Moved away rather than deleted, so that the test runs under Wine too (see the notifier's test).
TEST_F(RunWatcher, AWatchedFolderMovedAwayIsWatchedAgainWhenAnotherStandsInItsPlace) {
    write_file(dir / "in/first.md", "first");
    const AppContext& ctx = context();
    StopFlag stop = make_stop_flag();
    const std::string logs = testing::capture_logs([&] {
        auto running = std::async(std::launch::async, [&] { return run_watcher(ctx, std::nullopt, stop); });
        ASSERT_TRUE(eventually([&] { return count_settled("first.md") == 1; }));
        fs::rename(dir / "in", dir / "away");
        // Several passes (and looks) while it is away.
        std::this_thread::sleep_for(2500ms);
        ASSERT_TRUE(fs::create_directory(dir / "in"));
        write_file(dir / "in/x.md", "hi");
        EXPECT_TRUE(eventually([&] { return count_settled("x.md") == 1; }));
        stop->store(true);
        EXPECT_TRUE(running.get().ok());
    });
    auto count = [&](const std::string& line) {
        size_t n = 0;
        for (auto at = logs.find(line); at != std::string::npos; at = logs.find(line, at + 1)) ++n;
        return n;
    };
    const std::string in = (dir / "in").string();
    EXPECT_EQ(count("WARN pelmarin::agent::watcher: watcher error: watched folder is gone: " + in + "\n"), 1u) << logs;
    EXPECT_EQ(count("INFO pelmarin::agent::watcher: watching directory: " + in + " (target: None, extensions: None)\n"),
              2u)
        << logs;
}

TEST_F(RunWatcher, AMissingTargetRootInsideTheWatchedFolderIsStillExcludedOnceItAppears) {
    config.targets[0].root_path = dir / "in" / "vault";
    write_file(dir / "in/outside-vault.md", "x");
    const AppContext& ctx = context();
    StopFlag stop = make_stop_flag();
    auto running = std::async(std::launch::async, [&] { return run_watcher(ctx, std::nullopt, stop); });
    ASSERT_TRUE(eventually([&] { return count_rows("items") == 1 && fs::exists(dir / "in/vault/outside-vault.md"); }));
    write_file(dir / "in/vault/hand-made.md", "y");
    std::this_thread::sleep_for(600ms);
    stop->store(true);
    EXPECT_TRUE(running.get().ok());
    EXPECT_EQ(count_rows("items"), 1);
}

}  // namespace
}  // namespace pelmarin
