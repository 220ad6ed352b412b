// The readout's choice of frames in both policies, and its refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "acquisition/readout.h"
#include "acquisition/sample_ring.h"

using namespace velkaron;

namespace {

// A ring of `capacity` frames whose frame i holds i * 10 + c per channel c.
struct Ring {
    // The entry is value-initialised, so fields a test does not set, such as the status, start at
    // zero.
    std::unique_ptr<BoardEntry> entry{new BoardEntry()};
    std::vector<uint32_t> ring;
    Ring(uint32_t capacity, int16_t channels, int32_t stopWhenFull) {
        entry->ring.capacity = capacity;
        entry->ring.channels = channels;
        entry->ring.stopWhenFull = stopWhenFull;
        ring.resize(static_cast<size_t>(capacity) * channels);
        for (uint32_t i = 0; i < capacity; ++i)
            for (int c = 0; c < channels; ++c) ring[i * channels + c] = i * 10 + c;
        // The entry borrows the vector's storage, so the vector must not be resized after this.
        entry->ring.values = ring.data();
    }
    // Nothing is checked here: callers must pass positions that agree, with w equal to (r + fill)
    // modulo the capacity. For r 6 and fill 5 in a ring of 8, w is 3.
    void Set(uint32_t r, uint32_t w, uint32_t fill) {
        entry->ring.readIndex = r;
        entry->ring.writeIndex = w;
        entry->ring.fill = static_cast<int32_t>(fill);
    }
};

struct ReadCase {
    uint32_t r, w, fill, n;
    std::vector<uint32_t> delivered; // ring frame numbers
    uint32_t rAfter, fillAfter;
};

// Each case gets a fresh ring of 8 one-channel frames. A read may move the read index and the
// fill, but must leave the write index, which belongs to the storing side, where it was.
void RunTable(int32_t policy, const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "R " << c.r << " W " << c.w << " fill " << c.fill
                                        << " N " << c.n);
        Ring ring(8, 1, policy);
        ring.Set(c.r, c.w, c.fill);
        std::vector<int32_t> out(c.n, -1);
        const uint32_t got = TakeFrames(*ring.entry, c.n, out.data());
        std::vector<uint32_t> frames;
        // Frame 7 holds 70 in its one channel, so dividing by ten gives back the ring frame
        // number.
        for (uint32_t i = 0; i < got; ++i) frames.push_back(static_cast<uint32_t>(out[i]) / 10);
        EXPECT_EQ(frames, c.delivered);
        for (uint32_t i = got; i < c.n; ++i) EXPECT_EQ(out[i], -1) << "written past the frames delivered";
        EXPECT_EQ(ring.entry->ring.readIndex, c.rAfter);
        EXPECT_EQ(ring.entry->ring.fill.load(), static_cast<int32_t>(c.fillAfter));
        EXPECT_EQ(ring.entry->ring.writeIndex.load(), c.w);
    }
}

// The read takes the last min(N, fill) frames before W, then sets R to W and the fill to 0, which
// drops the older frames it skipped. With W 2, fill 4 and N 3 it starts at 2 - 3, which wraps to
// 7, and delivers 7, 0 and 1.
TEST(TakeFrames, OverwriteDeliversNewestFrames) {
    RunTable(0, {
                    {0, 6, 6, 4, {2, 3, 4, 5}, 6, 0},
                    {2, 5, 3, 10, {2, 3, 4}, 5, 0},
                    {6, 2, 4, 2, {0, 1}, 2, 0},
                    {6, 2, 4, 3, {7, 0, 1}, 2, 0},
                    {6, 2, 4, 6, {6, 7, 0, 1}, 2, 0},
                    {3, 3, 8, 5, {6, 7, 0, 1, 2}, 3, 0},
                    {5, 5, 8, 3, {2, 3, 4}, 5, 0},
                    {0, 0, 8, 3, {5, 6, 7}, 0, 0},
                    {0, 0, 8, 20, {0, 1, 2, 3, 4, 5, 6, 7}, 0, 0},
                    {4, 4, 0, 4, {}, 4, 0},
                });
}

// Here the read starts at R and consumes just what it delivers, so the rest stays for the next
// read. With R 6, fill 5 and N 4 it delivers 6, 7, 0 and 1, leaving R at 2 and one frame.
TEST(TakeFrames, StopWhenFullDeliversOldestFrames) {
    RunTable(1, {
                    {2, 6, 4, 3, {2, 3, 4}, 5, 1},
                    {6, 3, 5, 4, {6, 7, 0, 1}, 2, 1},
                    {6, 3, 5, 2, {6, 7}, 0, 3},
                    {6, 3, 5, 10, {6, 7, 0, 1, 2}, 3, 0},
                    {3, 3, 8, 5, {3, 4, 5, 6, 7}, 0, 3},
                    {4, 4, 0, 4, {}, 4, 0},
                });
}

TEST(TakeFrames, OverwriteSecondReadWithoutTransferFindsNothing) {
    // Six frames stored through the transfer's copy into an empty ring.
    Ring ring(8, 1, 0);
    std::vector<uint32_t> driver = {0, 10, 20, 30, 40, 50};
    ring.entry->driver.buffer = driver.data();
    ring.entry->driver.capacity = 6;
    ring.Set(0, 0, 0);
    ASSERT_EQ(CopyFrames(*ring.entry, 0, 6), XferDone);
    std::vector<int32_t> out(5, -1);
    ASSERT_EQ(TakeFrames(*ring.entry, 5, out.data()), 5u);
    EXPECT_EQ(out, (std::vector<int32_t>{10, 20, 30, 40, 50}));
    // The first read asked for five of six frames, yet frame 0 is gone too, because this policy
    // empties the ring.
    EXPECT_EQ(TakeFrames(*ring.entry, 5, out.data()), 0u);
}

TEST(TakeFrames, FramesKeepTheirChannelsInOrder) {
    Ring ring(8, 3, 1);
    // The three frames are 7, 0 and 1. Reading two crosses the end of the ring, and N counts
    // frames, so the output needs 2 * 3 values.
    ring.Set(7, 2, 3);
    std::vector<int32_t> out(6, -1);
    ASSERT_EQ(TakeFrames(*ring.entry, 2, out.data()), 2u);
    EXPECT_EQ(out, (std::vector<int32_t>{70, 71, 72, 0, 1, 2}));
}

// The count is both input and output: frames wanted going in, frames delivered coming out. Just an
// exact flag of 1 demands the full number; an empty ring read without it is a success with count
// 0.
TEST(ReadFrames, RefusalsLeaveRingUntouchedAndCountZero) {
    struct Case {
        const char* name;
        int32_t status;
        bool ring;
        uint32_t fill, n;
        int16_t exact;
        int32_t result;
        uint32_t count;
    };
    const Case cases[] = {
        {"overflowed", Overflowed, true, 3, 2, 0, ErrOverflowed, 0},
        {"no ring", 0, false, 0, 2, 0, ErrNotSetUp, 0},
        {"exact, too few", 0, true, 3, 4, 1, ErrNotEnoughData, 0},
        {"up to, too few", 0, true, 3, 4, 0, Ok, 3},
        {"exact flag other than 1 reads up to", 0, true, 3, 4, 2, Ok, 3},
        {"exact, enough", 0, true, 3, 3, 1, Ok, 3},
        {"empty", 0, true, 0, 4, 0, Ok, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(8, 1, 1);
        ring.Set(1, (1 + c.fill) % 8, c.fill);
        ring.entry->acq.status = c.status;
        // A null value pointer is what marks a board without a ring.
        if (!c.ring) ring.entry->ring.values = nullptr;
        uint32_t count = c.n;
        std::vector<int32_t> out(c.n, -1);
        EXPECT_EQ(ReadFrames(*ring.entry, &count, out.data(), c.exact), c.result);
        EXPECT_EQ(count, c.count);
        // After a refusal the frames must still be there for a later read, and the caller's buffer
        // must be unwritten.
        if (c.result != Ok) {
            EXPECT_EQ(ring.entry->ring.fill.load(), static_cast<int32_t>(c.fill));
            EXPECT_EQ(ring.entry->ring.readIndex, 1u);
            EXPECT_EQ(out, std::vector<int32_t>(c.n, -1));
        }
    }
}

} // namespace
