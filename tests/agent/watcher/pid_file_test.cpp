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

TEST(PidText, ParsesTrimmedUnsigned32BitNumbersOnly) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> pid;
    };
    const std::vector<Case> cases = {
        {"1234", 1234u},        {"  42\n", 42u},         {"+7", 7u},
        {"0", 0u},              {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"", std::nullopt},     {"+", std::nullopt},     {"-", std::nullopt},
        {"-5", std::nullopt},   {"12a", std::nullopt},   {"1 2", std::nullopt},
        {"abc", std::nullopt},  {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_pid_text(c.text), c.pid) << '"' << c.text << '"';
}

// The id of a process that has ended and been reaped.
std::uint32_t ended_process_id() {
    auto child = platform::BackgroundProcess::start({"/bin/true"}, {}, "/dev/null");
    EXPECT_TRUE(child.ok());
    child->wait();
    return child->id();
}

TEST(PidFile, RunningStaleAndUnusableFiles) {
    ScratchDir dir;
    const auto pid_file = dir / "pelmarin-watch.pid";
    EXPECT_EQ(check_pid_file(pid_file), PidFileState::Absent);

    write_file(pid_file, " " + std::to_string(platform::current_process_id()) + "\r\n");
    EXPECT_EQ(check_pid_file(pid_file), PidFileState::Running);
    EXPECT_TRUE(std::filesystem::exists(pid_file));

    for (const std::string garbage : {"", "abc", "-1"}) {
        write_file(pid_file, garbage);
        EXPECT_EQ(check_pid_file(pid_file), PidFileState::Unusable) << garbage;
        EXPECT_EQ(read_file(pid_file), garbage);
    }

    write_file(pid_file, std::to_string(ended_process_id()));
    EXPECT_EQ(check_pid_file(pid_file), PidFileState::Stale);
    EXPECT_FALSE(std::filesystem::exists(pid_file));
}

TEST(PidFile, GuardWritesTheBareIdAndRemovesTheFile) {
    ScratchDir dir;
    const auto pid_file = dir / "pelmarin-watch.pid";
    write_file(pid_file, "garbage that is longer than any id");
    {
        PidFileGuard guard(pid_file);
        EXPECT_EQ(read_file(pid_file), std::to_string(platform::current_process_id()));
    }
    EXPECT_FALSE(std::filesystem::exists(pid_file));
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
