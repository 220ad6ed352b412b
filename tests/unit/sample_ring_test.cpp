// The ring copy and the stretch logic of the transfer step, on a small
// board entry whose buffers the test owns.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "acquisition/sample_ring.h"
#include "acquisition/transfer.h"
#include "support/ring_model.h"

using namespace velkaron;

namespace {

// Driver frame f, channel c holds f * 100 + c.
uint32_t Value(uint32_t frame, int channel) { return frame * 100 + static_cast<uint32_t>(channel); }

// Owns a board entry together with the two vectors its raw pointers refer to. Both vectors get
// their final size in the constructor; resizing one later could move its storage and leave the
// entry pointing at freed memory.
struct Board {
    std::unique_ptr<BoardEntry> entry{new BoardEntry()};
    std::vector<uint32_t> driver;
    std::vector<uint32_t> ring;

    Board(uint32_t driverFrames, uint32_t ringFrames, int16_t channels, int32_t stopWhenFull) {
        BoardEntry& e = *entry;
        e.ring.channels = channels;
        e.driver.capacity = driverFrames;
        e.ring.capacity = ringFrames;
        e.ring.stopWhenFull = stopWhenFull;
        driver.resize(static_cast<size_t>(driverFrames) * channels);
        for (uint32_t f = 0; f < driverFrames; ++f)
            for (int c = 0; c < channels; ++c) driver[f * channels + c] = Value(f, c);
        // 0xDEAD (57005) marks a cell never written. The tests use at most 23 driver frames and 3
        // channels, so the largest copied value is 22 * 100 + 2 = 2202 and cannot be taken for the
        // marker.
        ring.assign(static_cast<size_t>(ringFrames) * channels, 0xDEADu);
        e.driver.buffer = driver.data();
        e.ring.values = ring.data();
    }
    BoardEntry& operator*() { return *entry; }
    BoardEntry* operator->() { return entry.get(); }

    // Driver frame numbers held by the ring frames, in ring order (~0 for
    // a frame never written); checks that every channel of a frame matches.
    std::vector<uint32_t> RingFrames() const {
        std::vector<uint32_t> out;
        const int ch = entry->ring.channels;
        for (uint32_t i = 0; i < entry->ring.capacity; ++i) {
            const uint32_t v = ring[i * ch];
            if (v == 0xDEADu) {
                out.push_back(~0u);
                continue;
            }
            // Dividing by 100 undoes Value as long as a channel number stays below 100: channel 0
            // of frame 7 holds 700, which gives 7, and channel 2 must then hold 702.
            const uint32_t f = v / 100;
            for (int c = 0; c < ch; ++c) EXPECT_EQ(ring[i * ch + c], Value(f, c)) << "ring frame " << i;
            out.push_back(f);
        }
        return out;
    }
    // Places the ring in a state without copying: the values keep their marker and total is left
    // alone, so a test that checks total sets it as well.
    void SetRing(uint32_t fill, uint32_t r, uint32_t w) {
        entry->ring.fill = static_cast<int32_t>(fill);
        entry->ring.readIndex = r;
        entry->ring.writeIndex = w;
    }
};

// Runs the same stretches through CopyFrames and a model and compares the full state after each
// one. Ring state carries over, so the order of the stretches matters, and the ASSERTs end the
// test at the first difference.
TEST(CopyFrames, MatchesValueByValueCopyForEveryPolicyCapacityAndStretch) {
    const uint32_t driverFrames = 23;
    // Stretches in order, including empty, reversed and out-of-range ones and
    // some longer than the ring.
    const std::vector<std::pair<uint32_t, uint32_t>> stretches = {
        {0, 2}, {2, 3}, {3, 3}, {5, 4}, {3, 9}, {9, 23}, {0, 1}, {1, 24}, {23, 23},
        {1, 6}, {6, 22}, {22, 23}, {0, 7}};
    for (int16_t channels : {1, 3}) {
        for (uint32_t capacity : {1u, 3u, 4u, 7u, 16u}) {
            for (int32_t policy : {0, 1}) {
                Board b(driverFrames, capacity, channels, policy);
                model::Ring m;
                m.capacity = capacity;
                m.channels = static_cast<uint32_t>(channels);
                m.stopWhenFull = policy;
                // The model starts from the same marker, so comparing whole vectors also shows a
                // write to a cell that should have stayed untouched.
                m.values.assign(b.ring.size(), 0xDEADu);
                for (size_t s = 0; s < stretches.size(); ++s) {
                    SCOPED_TRACE(testing::Message() << "channels " << channels << " capacity "
                                                    << capacity << " policy " << policy
                                                    << " stretch " << s);
                    const auto [from, to] = stretches[s];
                    ASSERT_EQ(CopyFrames(*b, from, to), m.Copy(b.driver, driverFrames, from, to));
                    ASSERT_EQ(b->ring.fill.load(), static_cast<int32_t>(m.fill));
                    ASSERT_EQ(b->ring.total.load(), static_cast<int32_t>(m.total));
                    ASSERT_EQ(b->ring.readIndex, m.r);
                    ASSERT_EQ(b->ring.writeIndex.load(), m.w);
                    ASSERT_EQ(b.ring, m.values);
                    // An emptied ring lets the next stretches in again.
                    if (policy && m.fill == capacity && s % 3 == 0) {
                        // Both sides are emptied alike, while total runs on. Because this waits
                        // for every third stretch, those in between can still meet a full ring and
                        // have their frames dropped.
                        b->ring.fill = 0;
                        b->ring.readIndex = b->ring.writeIndex.load();
                        m.fill = 0;
                        m.r = m.w;
                    }
                }
            }
        }
    }
}

TEST(CopyFrames, OverwriteAtCapacityFourKeepsNewestAndMovesReadIndex) {
    Board b(10, 4, 1, 0);
    b.SetRing(3, 0, 3);
    b->ring.total = 3;
    ASSERT_EQ(CopyFrames(*b, 0, 1), XferDone); // A
    EXPECT_EQ(b->ring.writeIndex.load(), 0u);
    EXPECT_EQ(b->ring.fill.load(), 4);
    EXPECT_EQ(b->ring.readIndex, 0u);
    // A took the last free place, ring frame 3. B lands on ring frame 0, the oldest unread one, so
    // the read index has to step to 1 with the write index; fill stays 4 while total goes on to 5.
    ASSERT_EQ(CopyFrames(*b, 1, 2), XferDone); // B
    EXPECT_EQ(b->ring.writeIndex.load(), 1u);
    EXPECT_EQ(b->ring.fill.load(), 4);
    EXPECT_EQ(b->ring.readIndex, 1u);
    EXPECT_EQ(b->ring.total.load(), 5);
    EXPECT_EQ(b.RingFrames()[3], 0u);
    EXPECT_EQ(b.RingFrames()[0], 1u);
}

// The end of a stretch is exclusive, so 2 to 6 offers frames 2, 3, 4 and 5: overwriting keeps 5
// and counts 4, stopping keeps 2 and counts 1.
TEST(CopyFrames, CapacityOneInBothPolicies) {
    Board over(10, 1, 2, 0);
    EXPECT_EQ(CopyFrames(*over, 2, 6), XferDone);
    EXPECT_EQ(over->ring.readIndex, 0u);
    EXPECT_EQ(over->ring.writeIndex.load(), 0u);
    EXPECT_EQ(over->ring.fill.load(), 1);
    EXPECT_EQ(over->ring.total.load(), 4);
    EXPECT_EQ(over.RingFrames(), std::vector<uint32_t>{5});

    Board stop(10, 1, 2, 1);
    EXPECT_EQ(CopyFrames(*stop, 2, 6), XferFull);
    EXPECT_EQ(stop->ring.fill.load(), 1);
    EXPECT_EQ(stop->ring.total.load(), 1);
    EXPECT_EQ(stop.RingFrames(), std::vector<uint32_t>{2});
}

TEST(CopyFrames, FullStopWhenFullRingDropsArrivingFramesAndKeepsUnreadOnes) {
    Board b(10, 4, 1, 1);
    // Four frames fit exactly and the answer is already XferFull: it tells that the ring is full,
    // not that a frame was lost.
    ASSERT_EQ(CopyFrames(*b, 0, 4), XferFull);
    b->ring.readIndex = 0;
    const std::vector<uint32_t> before = b.RingFrames();
    EXPECT_EQ(CopyFrames(*b, 4, 6), XferFull);
    EXPECT_EQ(b.RingFrames(), before);
    EXPECT_EQ(b->ring.fill.load(), 4);
    EXPECT_EQ(b->ring.total.load(), 4);
    // Write and read index are equal here, as in an empty ring; fill tells the two apart.
    EXPECT_EQ(b->ring.writeIndex.load(), 0u);
    EXPECT_EQ(b->ring.readIndex, 0u);
}

struct StretchCase {
    const char* name;
    int firstPass;
    uint32_t lastWritePointer, lastCount, writePointer, count;
    std::vector<uint32_t> copied;   // driver frames stored, in order
    bool recorded;                  // position recorded afterwards
};

TEST(ApplyWritePosition, ChoosesTheStretchFromPointerCountAndCarry) {
    // The driver buffer has 10 frames, and a stretch runs from the last pointer up to, not
    // including, the new one. From 7 to 3 it splits into 7..9 and 0..2; equal pointers with a
    // changed count mean all 10 frames. With a pointer of 12 the part that touches it yields
    // nothing, yet the position is still recorded.
    const std::vector<StretchCase> cases = {
        {"plain stretch", 0, 3, 50, 7, 54, {3, 4, 5, 6}, true},
        {"wrapped", 0, 7, 50, 3, 56, {7, 8, 9, 0, 1, 2}, true},
        {"one whole lap", 0, 4, 50, 4, 60, {4, 5, 6, 7, 8, 9, 0, 1, 2, 3}, true},
        {"count and carry unchanged", 0, 4, 50, 8, 50, {}, false},
        {"first pass at pointer 0", 1, 4, 50, 0, 56, {}, false},
        // The count tells a whole lap from nothing: the pointer alone cannot.
        {"first pass after exactly one lap", 1, 0, 50, 0, 60, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
        {"first pass elsewhere", 1, 4, 50, 6, 52, {4, 5}, true},
        {"pointer 0 after the first pass", 0, 4, 50, 0, 56, {4, 5, 6, 7, 8, 9}, true},
        {"pointer beyond the buffer", 0, 3, 50, 12, 59, {}, true},
        {"from beyond the buffer", 0, 12, 50, 2, 52, {0, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 32 ring frames hold the longest stretch of 10 without wrapping, so the stored frames
        // begin at ring frame 0.
        Board b(10, 32, 2, 0);
        b->driver.lastWritePointer = c.lastWritePointer;
        b->driver.lastCount = c.lastCount;
        b->driver.lastCarry = 1;
        b->driver.writePointer = c.writePointer;
        EXPECT_EQ(ApplyWritePosition(*b, c.firstPass, c.count, 1), Ok);
        std::vector<uint32_t> stored = b.RingFrames();
        // Cuts the ring to the expected length; frames stored beyond it would show in the total
        // checked below.
        stored.resize(c.copied.size());
        EXPECT_EQ(stored, c.copied);
        EXPECT_EQ(b->ring.total.load(), static_cast<int32_t>(c.copied.size()));
        EXPECT_EQ(b->driver.lastWritePointer, c.recorded ? c.writePointer : c.lastWritePointer);
        EXPECT_EQ(b->driver.lastCount, c.recorded ? c.count : c.lastCount);
    }
}

// Pointer and count are the same as before and the carry went from 0 to 1, as after 2^32 further
// frames; the whole buffer of 10 is expected in the ring.
TEST(ApplyWritePosition, CarryChangeAloneCountsAsWritten) {
    Board b(10, 32, 1, 0);
    b->driver.lastWritePointer = 4;
    b->driver.lastCount = 50;
    b->driver.lastCarry = 0;
    b->driver.writePointer = 4;
    EXPECT_EQ(ApplyWritePosition(*b, 0, 50, 1), Ok);
    EXPECT_EQ(b->ring.total.load(), 10);
    EXPECT_EQ(b->driver.lastCarry, 1u);
}

TEST(ApplyWritePosition, StopWhenFullStopsMidStretchAndStillRecordsThePosition) {
    // Capacity 4 with 3 unread: A stored, B dropped, position past B.
    Board b(10, 4, 1, 1);
    b.SetRing(3, 0, 3);
    b->ring.total = 3;
    b->driver.lastWritePointer = 5;
    b->driver.lastCount = 5;
    b->driver.writePointer = 7;
    EXPECT_EQ(ApplyWritePosition(*b, 0, 7, 0), XferFull);
    EXPECT_EQ(b.RingFrames()[3], 5u);
    EXPECT_EQ(b->ring.fill.load(), 4);
    EXPECT_EQ(b->ring.total.load(), 4);
    // Frame 6 was dropped but the position still moves to 7; if it stayed at 5, the next pass
    // would offer frame 5 a second time.
    EXPECT_EQ(b->driver.lastWritePointer, 7u);
    EXPECT_EQ(b->driver.lastCount, 7u);

    // Wrapped stretch whose first part fills the ring: the part from frame 0
    // is not attempted.
    Board w(10, 2, 1, 1);
    w->driver.lastWritePointer = 8;
    w->driver.lastCount = 8;
    w->driver.writePointer = 2;
    // The stretch from 8 to 2 wraps: frames 8 and 9 fill both places, so 0 and 1 are given up and
    // the position is still recorded as 2.
    EXPECT_EQ(ApplyWritePosition(*w, 0, 12, 0), XferFull);
    EXPECT_EQ(w.RingFrames(), (std::vector<uint32_t>{8, 9}));
    EXPECT_EQ(w->ring.total.load(), 2);
    EXPECT_EQ(w->driver.lastWritePointer, 2u);
}

TEST(TransferFrames, WithoutRingOrDriverBufferIsNotSetUp) {
    Board b(10, 4, 1, 0);
    b->ring.values = nullptr;
    EXPECT_EQ(TransferFrames(*b, 0), ErrNotSetUp);
    Board d(10, 4, 1, 0);
    d->driver.buffer = nullptr;
    EXPECT_EQ(TransferFrames(*d, 0), ErrNotSetUp);
}

} // namespace
