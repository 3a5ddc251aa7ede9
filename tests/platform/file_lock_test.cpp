// Written for both systems: the Windows suite runs it under Wine (tests/wine).
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/temp_folder.hpp"

namespace pelmarin::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Two objects of one process exclude each other as two processes do, so one stands for the
// other program that holds the lock.
class TimedLock : public ::testing::Test {
protected:
    FileLock open_lock() {
        auto lock = FileLock::open(folder_ / "config.toml.lock");
        EXPECT_TRUE(lock.ok()) << lock.error().full_message();
        return std::move(*lock);
    }
    testing::TempFolder folder_;
};

TEST_F(TimedLock, AFreeLockIsTakenAtOnce) {
    FileLock lock = open_lock();
    auto taken = lock.exclusive_within(0ms);
    ASSERT_TRUE(taken.ok()) << taken.error().full_message();
    EXPECT_TRUE(*taken);
    // And it is held: another holder cannot take it.
    FileLock other = open_lock();
    EXPECT_FALSE(*other.try_exclusive());
}

TEST_F(TimedLock, AHeldLockIsGivenUpOnWhenTheTimeRunsOut) {
    FileLock holder = open_lock();
    ASSERT_TRUE(holder.exclusive().ok());
    FileLock waiter = open_lock();
    const auto start = Clock::now();
    auto taken = waiter.exclusive_within(300ms);
    ASSERT_TRUE(taken.ok()) << taken.error().full_message();
    EXPECT_FALSE(*taken);
    EXPECT_GE(Clock::now() - start, 300ms);
    // The waiter holds nothing: once the holder lets go, a third takes the lock at once.
    holder = open_lock();
    FileLock third = open_lock();
    EXPECT_TRUE(*third.try_exclusive());
}

TEST_F(TimedLock, ALockReleasedDuringTheWaitIsTaken) {
    auto holder = std::make_unique<FileLock>(open_lock());
    ASSERT_TRUE(holder->exclusive().ok());
    std::thread releaser([&] {
        std::this_thread::sleep_for(200ms);
        holder.reset();
    });
    FileLock waiter = open_lock();
    auto taken = waiter.exclusive_within(60s);
    releaser.join();
    ASSERT_TRUE(taken.ok()) << taken.error().full_message();
    EXPECT_TRUE(*taken);
}

}  // namespace
}  // namespace pelmarin::platform
