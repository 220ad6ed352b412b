// The poller: its pacing, its start and stop, and how it maps driver pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "acquisition/kind_ops.h"
#include "acquisition/poller.h"
#include "os/os.h"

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

namespace {

// The passes map the driver buffer's pages while the driver writes into it:
// whatever the buffer holds must stay as it is, from the first touched byte
// to the last, and nothing outside the range may be written.
TEST(TouchPagesKeepingData, MapsPagesWithoutChangingAByte) {
    constexpr size_t kBytes = size_t(1) << 20;
    auto* block = static_cast<uint32_t*>(AllocZeroed(kBytes));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < kBytes / 4; ++i) block[i] = static_cast<uint32_t>(i * 2654435761u) | 1u;
    std::vector<uint32_t> before(block, block + kBytes / 4);
    TouchPagesKeepingData(block, 4096 * 3, kBytes - 4096);
    TouchPagesKeepingData(block, 0, 4096 * 3);
    EXPECT_EQ(std::memcmp(block, before.data(), kBytes), 0);
    FreeStorage(block);
}

} // namespace
