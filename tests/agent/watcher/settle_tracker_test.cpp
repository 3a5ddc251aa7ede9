/*
 * Reports file changes to a SettleTracker at chosen times and checks which files it hands back
 * once they have been quiet for their root's debounce. Time is passed in as an argument, so no
 * test sleeps.
 */
#include "agent/watcher/settle_tracker.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

using namespace std::chrono_literals;
using Clock = SettleTracker::Clock;

WatchConfig root(const char* path, uint64_t debounce) {
    WatchConfig entry;
    entry.path = path;
    entry.debounce_secs = debounce;
    return entry;
}

TEST(SettleTracker, AFileSettlesItsRootsDebounceAfterItsLastChange) {
    SettleTracker tracker({root("/in", 2)});
    const auto t0 = Clock::time_point(1000s);
    EXPECT_TRUE(tracker.touch("/in/a.md", t0));
    EXPECT_TRUE(tracker.touch("/in/a.md", t0 + 1500ms));
    EXPECT_TRUE(tracker.take_settled(t0 + 2s).empty());
    // The second touch moved the due time from t0 + 2s to t0 + 3.5s, so 3.4s is too early and
    // exactly 3.5s is enough.
    EXPECT_TRUE(tracker.take_settled(t0 + 3400ms).empty());
    EXPECT_EQ(tracker.take_settled(t0 + 3500ms), std::vector<std::filesystem::path>{"/in/a.md"});
    // A file is handed out once and then forgotten.
    EXPECT_TRUE(tracker.empty());
    EXPECT_FALSE(tracker.touch("/elsewhere/a.md", t0));
}

TEST(SettleTracker, TheLongestContainingRootGivesTheDebounce) {
    // /in/deep/x.md lies under two roots and gets 1s, not 10s. /in2 merely starts with the same
    // letters as /in and is a root of its own.
    SettleTracker tracker({root("/in", 10), root("/in/deep", 1), root("/in2", 0)});
    const auto t0 = Clock::time_point(1000s);
    tracker.touch("/in/deep/x.md", t0);
    tracker.touch("/in/y.md", t0);
    tracker.touch("/in2/z.md", t0);
    EXPECT_EQ(tracker.take_settled(t0), std::vector<std::filesystem::path>{"/in2/z.md"});
    EXPECT_EQ(tracker.take_settled(t0 + 1s), std::vector<std::filesystem::path>{"/in/deep/x.md"});
    EXPECT_EQ(tracker.take_settled(t0 + 10s), std::vector<std::filesystem::path>{"/in/y.md"});
}

TEST(SettleTracker, ALaterEntryForTheSameFolderReplacesTheDebounce) {
    SettleTracker tracker({root("/in", 100), root("/in", 1)});
    const auto t0 = Clock::time_point(1000s);
    tracker.touch("/in/a", t0);
    EXPECT_EQ(tracker.take_settled(t0 + 1s).size(), 1u);
}

TEST(SettleTracker, ADebounceLongerThanTheClockReachesSettlesAtOnce) {
    SettleTracker tracker({root("/in", UINT64_MAX)});
    const auto t0 = Clock::time_point(1000s);
    tracker.touch("/in/a", t0);
    // The due time would lie past the clock's range, so the file is due at once.
    EXPECT_EQ(tracker.take_settled(t0).size(), 1u);
}

}  // namespace
}  // namespace pelmarin
