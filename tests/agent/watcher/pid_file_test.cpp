#include "agent/watcher/pid_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/background_process.hpp"
#include "platform/process_liveness.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin {
namespace {

using testing::ScratchDir;
using testing::read_file;
using testing::write_file;

// The id of a process that has ended and been reaped.
std::uint32_t ended_process_id() {
    auto child = platform::BackgroundProcess::start({"/bin/true"}, {}, "/dev/null");
    EXPECT_TRUE(child.ok());
    child->wait();
    return child->id();
}

// The id goes in bare, as the file is read by people and scripts; the lock keeps the next
// watcher out, the file names who holds it.
TEST(WatchPidFile, HoldsTheBareIdUntilDroppedAndKeepsASecondClaimOut) {
    ScratchDir dir;
    const auto pid_file = dir / "pelmarin-watch.pid";
    write_file(pid_file, " " + std::to_string(platform::current_process_id()) + " and longer than any id\n");
    {
        auto held = WatchPidFile::claim(pid_file);
        ASSERT_TRUE(held.ok() && *held);
        EXPECT_EQ(read_file(pid_file), std::to_string(platform::current_process_id()));
        auto second = WatchPidFile::claim(pid_file);
        ASSERT_TRUE(second.ok());
        EXPECT_FALSE(*second);
        EXPECT_EQ(read_file(pid_file), std::to_string(platform::current_process_id()));
    }
    EXPECT_FALSE(std::filesystem::exists(pid_file));
}

// A watcher without the lock could run beside another one: a pid file that cannot be opened
// or locked fails the claim, naming the file and the system's reason.
TEST(WatchPidFile, AnUnusablePathFailsTheClaim) {
    ScratchDir dir;
    const auto pid_file = dir / "missing-folder" / "pelmarin-watch.pid";
    auto claimed = WatchPidFile::claim(pid_file);
    ASSERT_FALSE(claimed.ok());
    EXPECT_EQ(claimed.error().full_message(),
              "cannot lock the watcher's pid file " + pid_file.string() + ": No such file or directory (os error 2)");
}

TEST(ProcessLiveness, OnlyRealRunningProcessesCount) {
    EXPECT_TRUE(platform::process_is_running(platform::current_process_id()));
    EXPECT_FALSE(platform::process_is_running(0));
    EXPECT_FALSE(platform::process_is_running(ended_process_id()));
    EXPECT_FALSE(platform::process_is_running(4294967295u));
    EXPECT_FALSE(platform::process_is_running(2147483648u));
    // Process 1 belongs to another user or to us; either way it is alive.
    EXPECT_TRUE(platform::process_is_running(1));
}

TEST(ProcessLiveness, AnEndedButUnreapedChildIsNotRunning) {
    auto child = platform::BackgroundProcess::start({"/bin/true"}, {}, "/dev/null");
    ASSERT_TRUE(child.ok());
    // Give it time to end; it stays a zombie until finished() reaps it.
    for (int i = 0; i < 100 && platform::process_is_running(child->id()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(platform::process_is_running(child->id()));
}

}  // namespace
}  // namespace pelmarin
