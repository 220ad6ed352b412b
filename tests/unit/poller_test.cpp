// The poller's pacing and its start and stop.
#include <gtest/gtest.h>

#include "acquisition/poller.h"

using namespace velkaron;

namespace {

TEST(PassSleepMs, SleepsWholePartOfTheRestOfTenMilliseconds) {
    const struct {
        double elapsed;
        uint32_t sleep;
    } cases[] = {{0.0, 10}, {0.4, 9}, {1.0, 9}, {9.0, 1}, {9.99, 0}, {10.0, 0}, {12.5, 0}};
    for (const auto& c : cases) EXPECT_EQ(PassSleepMs(c.elapsed), c.sleep) << c.elapsed;
}

TEST(StartPoller, StopRightAfterStartEndsTheThread) {
    const int index = kBoardCount - 1;
    BoardEntry& e = g_boards[index];
    e.kind = KindCounter;
    ASSERT_EQ(StartPoller(index), Ok);
    ASSERT_NE(e.pollThread, nullptr);
    EXPECT_NE(e.pollThreadId, 0u);
    StopPoller(e);
    EXPECT_EQ(e.pollThread, nullptr);
    EXPECT_EQ(e.pollThreadId, 0u);
    EXPECT_EQ(e.pollState.load(), 3);
    EXPECT_EQ(e.pollRun.load(), 0);
    EXPECT_EQ(e.pollEnable.load(), 0);
    StopPoller(e); // nothing held: returns at once

    e.kind = 0;
    EXPECT_EQ(StartPoller(index), ErrNoMemory);
    EXPECT_EQ(e.pollThread, nullptr);
}

} // namespace
