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
        ASSERT_TRUE(held);
        EXPECT_EQ(read_file(pid_file), std::to_string(platform::current_process_id()));
        EXPECT_FALSE(WatchPidFile::claim(pid_file));
        EXPECT_EQ(read_file(pid_file), std::to_string(platform::current_process_id()));
    }
    EXPECT_FALSE(std::filesystem::exists(pid_file));
}

// A pid file that cannot be opened at all leaves the watcher to run without one.
TEST(WatchPidFile, AnUnusablePathIsNoRefusal) {
    ScratchDir dir;
    EXPECT_TRUE(WatchPidFile::claim(dir / "missing-folder" / "pelmarin-watch.pid"));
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
