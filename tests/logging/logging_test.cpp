/*
 * Drives the logging setup end to end: a test installs a console or file subscriber, emits records
 * through the log functions, then compares captured standard output or the log file byte for byte.
 * Settings carry a fixed clock, so timestamps and the date in the file name are known beforehand.
 * The installed subscriber is process-wide state that outlives the test, which is why a test
 * installs its own before logging. File output passes through a queue to a writer thread, so a
 * file is read after its guard has been released or destroyed. The last tests hold that thread
 * inside the clock to reach the shutdown paths.
 */
#include "logging/logging.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

namespace pelmarin {
namespace {

using namespace std::chrono;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// The 500 microseconds show that the fraction is printed with six digits, as .000500, and not cut
// to milliseconds.
const UtcTime kNoon = sys_days{2024y / 1 / 2} + 12h + 500us;
constexpr const char* kWorker = "pelmarin::agent::worker";

// With no arguments both options stay unset, which is a different case from passing a value: the
// unset filter admits info and drops debug, as the file tests show.
LoggingSettings fixed_settings(std::optional<std::string> filter = std::nullopt,
                               std::optional<std::string> no_color = std::nullopt) {
    LoggingSettings s;
    s.filter = std::move(filter);
    s.no_color = std::move(no_color);
    s.clock = [] { return kNoon; };
    return s;
}

TEST(ConsoleLogging, ColourUnlessNoColorHoldsAValue) {
    EXPECT_TRUE(console_colour_wanted(std::nullopt));
    EXPECT_TRUE(console_colour_wanted(""));
    EXPECT_FALSE(console_colour_wanted("1"));
}

// Two installs in one test: the second replaces the first, so filter and colour both change. Under
// "warn" the info record is dropped and just the duplicate line is printed. Level names are padded
// to five columns, which gives WARN and INFO a leading space.
TEST(ConsoleLogging, WritesFilteredLinesToStandardOutput) {
    init_console_logging(fixed_settings("warn", "1"));
    ::testing::internal::CaptureStdout();
    log_info(kWorker, "item imported", {{"item_id", plain("i-1")}});
    log_warn(kWorker, "duplicate skipped", {{"item_id", plain("i-2")}, {"duplicate_of", plain("r-1")}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "2024-01-02T12:00:00.000500Z  WARN pelmarin::agent::worker: duplicate skipped item_id=i-2 "
              "duplicate_of=r-1\n");

    // With the filter unset the info record passes, and the expected text now has escape sequences
    // around time, level and target but none around the message.
    init_console_logging(fixed_settings(std::nullopt, ""));
    ::testing::internal::CaptureStdout();
    log_info("pelmarin::cli", "hello");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\x1b[2m2024-01-02T12:00:00.000500Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mpelmarin::cli:\x1b[0m hello\n");
}

TEST(ConsoleLogging, EmptyFilterAdmitsNothing) {
    init_console_logging(fixed_settings("", "1"));
    EXPECT_FALSE(log_enabled(LogLevel::Error, kWorker));
    ::testing::internal::CaptureStdout();
    log_error(kWorker, "copy failed");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Both runs see the same date, so they resolve to one file name. The first guard ends with its
// block, which finishes that run's output before the second opens the file; the second must add to
// the file, not truncate it.
TEST(FileLogging, SecondRunOnTheSameDayAppendsToTheSameFile) {
    TempFolder dir;
    const auto logs = dir.path() / "app" / "logs";
    {
        auto guard = init_file_logging(logs, fixed_settings());
        ASSERT_TRUE(guard.ok()) << guard.error().full_message();
        log_info("pelmarin::agent::scheduler", "agent queue drain completed", {{"processed", 3}});
        log_debug("pelmarin::agent::scheduler", "not wanted");
    }
    {
        auto guard = init_file_logging(logs, fixed_settings());
        ASSERT_TRUE(guard.ok()) << guard.error().full_message();
        log_error(kWorker, "copy failed", {{"item_id", plain("i-7")}, {"error", plain("disk full")}});
        // Once released, the guard's writer accepts nothing more: "after release" must be absent
        // from the file even though its subscriber is still installed.
        guard->release();
        log_error(kWorker, "after release");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(read_bytes(logs / "service.log.2024-01-02"),
              "2024-01-02T12:00:00.000500Z  INFO pelmarin::agent::scheduler: agent queue drain completed processed=3\n"
              "2024-01-02T12:00:00.000500Z ERROR pelmarin::agent::worker: copy failed item_id=i-7 error=disk full\n");
}

TEST(FileLogging, LogFolderThatCannotBeCreated) {
    TempFolder dir;
    // A regular file at "logs" blocks both cases: the folder itself cannot be made there, and
    // neither can a folder below it.
    write_bytes(dir.path() / "logs", "a file, not a folder");
    for (const auto& folder : {dir.path() / "logs", dir.path() / "logs" / "below"}) {
        // Installed afresh in each round with a filter unlike the "trace" passed next. If the
        // failed call had installed its subscriber, info would be enabled and the check below
        // would notice.
        init_console_logging(fixed_settings("warn", "1"));
        auto guard = init_file_logging(folder, fixed_settings("trace"));
        ASSERT_FALSE(guard.ok());
        EXPECT_EQ(guard.error().outermost_message(), "failed to create log directory " + folder.string());
        EXPECT_NE(guard.error().find_cause(ErrorKind::Os), nullptr) << guard.error().full_message();
        // Nothing was installed: the console filter still decides.
        EXPECT_FALSE(log_enabled(LogLevel::Info, kWorker));
        EXPECT_TRUE(log_enabled(LogLevel::Warn, kWorker));
    }
}

// A run installs a subscriber more than once (console first, a log file later); the one replaced
// is freed, with the log writer it fed, instead of staying behind for the rest of the process.
TEST(LoggingSubscriber, InstallingOneFreesTheOneItReplaces) {
    TempFolder dir;
    // A weak pointer watches the writer's shared state without keeping it alive, so it expires
    // when the last real owner lets go.
    std::weak_ptr<LogWriterShared> writer;
    {
        auto guard = init_file_logging(dir.path() / "logs", fixed_settings());
        ASSERT_TRUE(guard.ok()) << guard.error().full_message();
        writer = guard->shared();
        log_info(kWorker, "written");
    }
    // The guard is already gone here, but the file subscriber stays installed until this call
    // replaces it. The wait that follows polls every 10 ms, up to 1000 times, so about 10 s at
    // most.
    init_console_logging(fixed_settings(""));
    // The writer thread lets go of its own reference once it has confirmed the stop.
    for (int i = 0; i < 1000 && !writer.expired(); ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_TRUE(writer.expired());
    EXPECT_EQ(read_bytes(dir.path() / "logs" / "service.log.2024-01-02"),
              "2024-01-02T12:00:00.000500Z  INFO pelmarin::agent::worker: written\n");
}

// Records emitted on other threads while subscribers are installed and replaced all land in one
// of them, whole; none goes through a subscriber already freed.
TEST(LoggingSubscriber, ThreadsEmitWhileSubscribersAreReplaced) {
    TempFolder dir;
    std::atomic<bool> done{false};
    std::vector<std::thread> emitters;
    for (int t = 0; t < 4; ++t) {
        emitters.emplace_back([&] {
            while (!done.load()) log_info(kWorker, "from an emitter");
        });
    }
    std::vector<LogWriterGuard> guards;
    // Every round swaps the subscriber twice, console then file, while the four threads keep
    // logging. A separate folder per round keeps the files apart for the check at the end.
    for (int round = 0; round < 50; ++round) {
        init_console_logging(fixed_settings(""));
        auto guard = init_file_logging(dir.path() / ("logs" + std::to_string(round)), fixed_settings());
        ASSERT_TRUE(guard.ok()) << guard.error().full_message();
        // Keeping the guards lets replaced writers run on, so a record caught in the middle of a
        // swap still has a live writer to go to.
        guards.push_back(std::move(guard).value());
    }
    done.store(true);
    for (auto& emitter : emitters) emitter.join();
    // The order matters: the threads are joined, the last file subscriber is replaced, and then
    // the guards are destroyed, which completes the files before they are read.
    init_console_logging(fixed_settings(""));
    guards.clear();
    for (int round = 0; round < 50; ++round) {
        const std::string text = read_bytes(dir.path() / ("logs" + std::to_string(round)) / "service.log.2024-01-02");
        const std::string line = "2024-01-02T12:00:00.000500Z  INFO pelmarin::agent::worker: from an emitter\n";
        // A line is 75 bytes, so three records make 225 and leave no remainder; a torn or partial
        // line would break this or the comparison below. An empty file passes, since a round may
        // be too short for any thread to log.
        ASSERT_EQ(text.size() % line.size(), 0u) << round;
        for (std::size_t at = 0; at < text.size(); at += line.size()) ASSERT_EQ(text.substr(at, line.size()), line);
    }
}

// A clock that holds up the writer thread (and only it) until told to go on.
struct WriterStall {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = true;
    bool writer_held = false;
    // Taken when the object is built, so it must be created on the thread that will log; calls
    // from any other thread are treated as the writer's.
    const std::thread::id emitter = std::this_thread::get_id();

    static LogClock clock(const std::shared_ptr<WriterStall>& stall) {
        // The lambda holds a shared pointer because the writer thread may still be inside the
        // clock after the test's own reference is gone. Waiting gives up the mutex, so the
        // emitting thread can go on asking for the time meanwhile.
        return [stall] {
            std::unique_lock lock(stall->mutex);
            if (std::this_thread::get_id() != stall->emitter && stall->holding) {
                stall->writer_held = true;
                stall->changed.notify_all();
                stall->changed.wait(lock, [&] { return !stall->holding; });
            }
            return kNoon;
        };
    }
    // Returns at once if the writer was held earlier, as the flag is not reset. A record must have
    // been logged first, or nothing brings the writer to the clock.
    void wait_until_writer_held() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return writer_held; });
    }
    // The flag changes under the mutex, so the writer cannot miss the wake-up between testing it
    // and going to sleep.
    void let_go() {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
};

// The file is read straight after release, with no sleep or retry, so release itself has to wait
// until the five queued lines are written.
TEST(LogWriterGuard, ReleaseWritesEveryPendingLineFirst) {
    TempFolder dir;
    auto guard = init_file_logging(dir.path(), fixed_settings());
    ASSERT_TRUE(guard.ok());
    std::string want;
    for (int i = 0; i < 5; ++i) {
        log_info(kWorker, "item imported", {{"n", i}});
        want += "2024-01-02T12:00:00.000500Z  INFO pelmarin::agent::worker: item imported n=" + std::to_string(i) + "\n";
    }
    guard->release();
    EXPECT_EQ(read_bytes(dir.path() / "service.log.2024-01-02"), want);
}

// The queue has room for the stop request but the writer is stuck in the clock. Release must give
// up waiting and print nothing, unlike the full-queue case where the request cannot be sent.
TEST(LogWriterGuard, ReleaseReturnsWhenTheStalledWriterNeverConfirms) {
    TempFolder dir;
    auto stall = std::make_shared<WriterStall>();
    auto settings = fixed_settings();
    settings.clock = WriterStall::clock(stall);
    auto guard = init_file_logging(dir.path(), settings);
    ASSERT_TRUE(guard.ok());
    log_info(kWorker, "first");
    stall->wait_until_writer_held();
    log_info(kWorker, "second");

    ::testing::internal::CaptureStdout();
    guard->release();  // the stop request is queued; the confirmation never comes
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Frees the writer thread, which would otherwise stay blocked in the clock.
    stall->let_go();
}

TEST(LogWriterGuard, ReleaseReturnsWhenTheQueueStaysFull) {
    TempFolder dir;
    auto stall = std::make_shared<WriterStall>();
    auto settings = fixed_settings();
    settings.clock = WriterStall::clock(stall);
    auto guard = init_file_logging(dir.path(), settings);
    ASSERT_TRUE(guard.ok());
    log_info(kWorker, "first");
    stall->wait_until_writer_held();
    // Fills the queue, then one more: none of these calls may wait for the held writer.
    for (std::size_t i = 0; i <= kLogQueueCapacity; ++i) log_info(kWorker, "pending", {{"n", i}});
    // One record more than the capacity was sent while nothing drained the queue, so the surplus
    // one was dropped instead of blocking the caller.
    EXPECT_EQ(guard->shared()->queue.size(), kLogQueueCapacity);

    ::testing::internal::CaptureStdout();
    guard->release();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Failed to send shutdown signal to logging worker. Error: Shutdown\n");
    stall->let_go();
}

}  // namespace
}  // namespace pelmarin
