/*
 * Drives a bounded queue of log lines, and the handshake that ends its writer, from a single
 * thread, so no call may depend on a second one to return. Lines and the stop mark go through the
 * same queue in order, and take_all() empties it in one go.
 */
#include "logging/line_queue.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

using namespace std::chrono_literals;

TEST(LineQueue, FullQueueDropsTheNewLineAndKeepsTheQueuedOnes) {
    LineQueue queue(3);
    EXPECT_TRUE(queue.try_push("a"));
    EXPECT_TRUE(queue.try_push("b"));
    EXPECT_TRUE(queue.try_push("c"));
    EXPECT_FALSE(queue.try_push("d"));  // returns at once: nobody is reading
    // The stop mark needs a free place just as a line does; with 3 of 3 taken, it gives up after
    // the wait.
    EXPECT_EQ(queue.push_stop(1ms), LineQueue::StopPush::Full);

    std::deque<LineQueue::Entry> taken;
    ASSERT_TRUE(queue.take_all(taken));
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(*taken[0], "a");
    EXPECT_EQ(*taken[2], "c");

    EXPECT_TRUE(queue.try_push("e"));
    EXPECT_EQ(queue.push_stop(1ms), LineQueue::StopPush::Queued);
    taken.clear();
    ASSERT_TRUE(queue.take_all(taken));
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(*taken[0], "e");
    // An entry without text is the stop mark, behind the line queued before it.
    EXPECT_FALSE(taken[1].has_value());
}

TEST(LineQueue, ClosedQueueRefusesNewEntriesButHandsOutQueuedOnes) {
    LineQueue queue(4);
    EXPECT_TRUE(queue.try_push("kept"));
    queue.close();
    EXPECT_FALSE(queue.try_push("late"));
    EXPECT_EQ(queue.push_stop(1ms), LineQueue::StopPush::Closed);

    std::deque<LineQueue::Entry> taken;
    ASSERT_TRUE(queue.take_all(taken));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(*taken[0], "kept");
    taken.clear();
    // False means closed and empty, so a reader can loop until then without losing lines.
    EXPECT_FALSE(queue.take_all(taken));
}

TEST(StopConfirmation, WithdrawnOfferLetsALateWriterEnd) {
    StopConfirmation confirmation;
    // Nobody takes the offer, so it times out and is withdrawn.
    EXPECT_FALSE(confirmation.offer(1ms));
    confirmation.take();  // must not wait for an offer that is gone
}

}  // namespace
}  // namespace pelmarin
