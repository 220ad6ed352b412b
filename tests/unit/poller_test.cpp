// The poller's pacing and its start and stop.
#include <gtest/gtest.h>

#include "acquisition/kind_ops.h"
#include "acquisition/poller.h"

using namespace velkaron;

namespace {

// Checks the sleep worked out for one pass, then starts and stops a real polling thread. The sleep
// is 10 ms less the elapsed time, cut to whole milliseconds and held at 0: 0.4 gives 9, 12.5 gives
// 0.
TEST(PassSleepMs, SleepsWholePartOfTheRestOfTenMilliseconds) {
    const struct {
        double elapsed;
        uint32_t sleep;
    } cases[] = {{0.0, 10}, {0.4, 9}, {1.0, 9}, {9.0, 1}, {9.99, 0}, {10.0, 0}, {12.5, 0}};
    for (const auto& c : cases) EXPECT_EQ(PassSleepMs(c.elapsed), c.sleep) << c.elapsed;
}

TEST(StartPoller, StopRightAfterStartEndsTheThread) {
    // The thread runs on the last table entry without a registration; the ops pointer is what
    // StartPoller insists on.
    const int index = kBoardCount - 1;
    BoardEntry& e = g_boards[index];
    e.acq.ops = &kCounterOps;
    ASSERT_EQ(StartPoller(e), Ok);
    ASSERT_NE(e.poller.thread, nullptr);
    EXPECT_NE(e.poller.threadId, 0u);
    StopPoller(e);
    EXPECT_EQ(e.poller.thread, nullptr);
    EXPECT_EQ(e.poller.threadId, 0u);
    EXPECT_EQ(e.poller.state.load(), PollState::Ended);
    EXPECT_EQ(e.poller.run.load(), 0);
    EXPECT_EQ(e.poller.enable.load(), 0);
    StopPoller(e); // nothing held: returns at once

    e.acq.ops = nullptr;
    EXPECT_EQ(StartPoller(e), ErrNotSetUp);
    EXPECT_EQ(e.poller.thread, nullptr);
}

} // namespace
