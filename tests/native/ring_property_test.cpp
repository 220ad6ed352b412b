// The ring copy, the transfer's stretch choice and the readout against the
// value-by-value models, over many seeded random cases, with buffers of
// exactly their sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acquisition/readout.h"
#include "acquisition/sample_ring.h"
#include "support/ring_model.h"

using model::Random;
using model::Rig;
using namespace velkaron;

namespace {

constexpr uint64_t kSeed = 0x5EED0001;

uint32_t RandomCapacity(Random& rnd) { return rnd.Chance(10) ? rnd.Range(1, 300) : rnd.Range(1, 24); }
uint32_t RandomChannels(Random& rnd) { return rnd.Chance(5) ? 7 : rnd.Range(1, 4); }
int32_t RandomPolicy(Random& rnd) {
    static const int32_t policies[] = {0, 0, 1, 1, -1, 2};
    return policies[rnd.Range(0, 5)];
}

// Fill biased towards the edges where the rules change: empty, full, one short.
uint32_t RandomFill(Random& rnd, uint32_t capacity) {
    switch (rnd.Range(0, 4)) {
    case 0: return 0;
    case 1: return capacity;
    case 2: return capacity - 1;
    default: return rnd.Range(0, capacity);
    }
}

// total near the points where a signed or unsigned 32-bit count wraps.
uint32_t RandomTotal(Random& rnd) {
    switch (rnd.Range(0, 3)) {
    case 0: return 0x7FFFFFF0u + rnd.Range(0, 15);
    case 1: return 0xFFFFFFF0u + rnd.Range(0, 15);
    default: return rnd.U32();
    }
}

std::vector<uint32_t> RandomValues(Random& rnd, size_t n) {
    std::vector<uint32_t> v(n);
    for (auto& x : v) x = rnd.U32();
    return v;
}

void RandomRing(Random& rnd, Rig& rig) {
    const uint32_t cap = rig.m.capacity;
    rig.SetRingValues(RandomValues(rnd, rig.ring.size()));
    rig.SetState(RandomFill(rnd, cap), rnd.Range(0, cap - 1), RandomTotal(rnd));
}

// Driver positions around the buffer's ends and beyond it.
uint32_t RandomDriverPos(Random& rnd, uint32_t driverCapacity) {
    switch (rnd.Range(0, 5)) {
    case 0: return 0;
    case 1: return driverCapacity;
    case 2: return driverCapacity + rnd.Range(1, 3);
    case 3: return rnd.Chance(50) ? 0xFFFFFFFFu : driverCapacity - 1;
    default: return rnd.Range(0, driverCapacity);
    }
}

std::string Describe(const Rig& rig, uint32_t caseNo) {
    std::ostringstream s;
    s << "case " << caseNo << " capacity " << rig.m.capacity << " driver " << rig.entry->driver.capacity
      << " channels " << rig.m.channels << " policy " << rig.m.stopWhenFull;
    return s.str();
}

TEST(RingProperty, CopyFramesAgreesWithTheValueByValueCopy) {
    Random rnd(kSeed);
    int fullResults = 0;
    for (uint32_t caseNo = 0; caseNo < 20000; ++caseNo) {
        Rig rig(RandomCapacity(rnd), RandomCapacity(rnd), RandomChannels(rnd), RandomPolicy(rnd));
        SCOPED_TRACE(Describe(rig, caseNo));
        rig.driver = RandomValues(rnd, rig.driver.size());
        rig.entry->driver.buffer = rig.driver.data();
        RandomRing(rnd, rig);
        const uint32_t dc = rig.entry->driver.capacity;
        const uint32_t copies = rnd.Range(1, 6);
        for (uint32_t i = 0; i < copies; ++i) {
            uint32_t from = RandomDriverPos(rnd, dc);
            uint32_t to = RandomDriverPos(rnd, dc);
            if (rnd.Chance(60) && from > to) std::swap(from, to);
            const int32_t expected = rig.m.Copy(rig.driver, dc, from, to);
            ASSERT_EQ(CopyFrames(*rig.entry, from, to), expected) << "from " << from << " to " << to;
            ASSERT_EQ(rig.Diff(), "") << "after copy " << i << " from " << from << " to " << to;
            if (expected == XferFull) ++fullResults;
            // Sometimes a reader empties part of the ring between copies.
            if (rnd.Chance(20)) RandomRing(rnd, rig);
        }
    }
    EXPECT_GT(fullResults, 1000); // the stop-when-full paths were exercised
}

TEST(RingProperty, ApplyWritePositionCopiesTheStretchTheDriverWrote) {
    Random rnd(kSeed + 1);
    int laps = 0, wraps = 0, beyond = 0;
    for (uint32_t caseNo = 0; caseNo < 4000; ++caseNo) {
        Rig rig(RandomCapacity(rnd), RandomCapacity(rnd), RandomChannels(rnd), RandomPolicy(rnd));
        SCOPED_TRACE(Describe(rig, caseNo));
        const uint32_t dc = rig.entry->driver.capacity;
        model::Driver drv;
        // Count near the point where it carries into the upper half.
        if (rnd.Chance(30)) drv.written = 0xFFFFFFFFull - rnd.Range(0, 3 * dc);
        if (rnd.Chance(50)) {
            RandomRing(rnd, rig);
            drv.pos = rnd.Range(0, dc - 1);
            rig.SetPosition(drv.pos, drv.Count(), drv.Carry());
        } else {
            // As after set-up: all zero, so the first pass meets write pointer 0.
            drv.written = 0;
        }
        const uint32_t steps = rnd.Range(1, 20);
        for (uint32_t step = 0; step < steps; ++step) {
            const int firstPass = step == 0 && rnd.Chance(50) ? 1 : 0;
            uint32_t wp, count, carry;
            if (rnd.Chance(80)) {
                // The driver wrote some frames: none, a few, exactly a lap, more.
                uint32_t frames;
                switch (rnd.Range(0, 5)) {
                case 0: frames = 0; break;
                case 1: frames = dc; ++laps; break;
                case 2: frames = rnd.Range(dc, 2 * dc); break;
                default: frames = rnd.Range(1, dc); break;
                }
                const uint32_t before = drv.pos;
                drv.Write(rig, frames);
                if (frames > 0 && drv.pos <= before) ++wraps;
                wp = drv.pos;
                count = drv.Count();
                carry = drv.Carry();
            } else {
                // Odd reports: a pointer anywhere (beyond the buffer too), a
                // moved pointer with an unchanged count, a carry-only change.
                wp = RandomDriverPos(rnd, dc);
                if (wp > dc) ++beyond;
                count = rnd.Chance(50) ? rig.pos.lastCount : rnd.U32();
                carry = rnd.Chance(50) ? rig.pos.lastCarry : rig.pos.lastCarry + 1;
            }
            rig.entry->driver.writePointer = wp;
            const int32_t expected = model::Apply(rig.m, rig.pos, rig.driver, dc, firstPass, wp, count, carry);
            ASSERT_EQ(ApplyWritePosition(*rig.entry, firstPass, count, carry), expected)
                << "step " << step << " wp " << wp << " count " << count << " carry " << carry;
            ASSERT_EQ(rig.Diff(), "") << "step " << step << " wp " << wp;
            // A reader keeps the stop-when-full ring from staying full.
            if (rnd.Chance(30)) {
                const uint32_t n = rnd.Range(0, rig.m.capacity);
                std::vector<int32_t> out(static_cast<size_t>(n) * rig.m.channels);
                rig.m.Take(n);
                TakeFrames(*rig.entry, n, out.data());
            }
        }
    }
    EXPECT_GT(laps, 100);
    EXPECT_GT(wraps, 1000);
    EXPECT_GT(beyond, 100);
}

// The driver laps its buffer of 10 frames between two steps, once exactly
// or by more, over a count that carries into the upper half: a whole lap is
// copied; more than a lap overflows a stop-when-full ring with nothing
// stored, and leaves an overwrite ring the newest 10 frames in order.
TEST(RingProperty, DriverLapsAreCopiedOrReportedNeverMixed) {
    struct Case { const char* what; uint32_t frames; int32_t policy; int32_t result; uint32_t stored; };
    const Case cases[] = {
        {"exactly one lap, stop when full", 10, 1, Ok, 10},
        {"exactly one lap, overwrite", 10, 0, Ok, 10},
        {"a lap and one frame, stop when full", 11, 1, XferFull, 0},
        {"two laps and three frames, overwrite", 23, 0, Ok, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Rig rig(100, 10, 2, c.policy);
        model::Driver drv;
        drv.written = 0xFFFFFFFFull - 4; // the lap crosses into the carry
        drv.pos = 3;
        rig.SetPosition(drv.pos, drv.Count(), drv.Carry());
        drv.Write(rig, c.frames);
        rig.entry->driver.writePointer = drv.pos;
        ASSERT_EQ(ApplyWritePosition(*rig.entry, 0, drv.Count(), drv.Carry()), c.result);
        EXPECT_EQ(rig.entry->ring.total.load(), static_cast<int32_t>(c.stored));
        EXPECT_EQ(rig.entry->driver.lastCount, drv.Count());
        // The values stored are the newest ones written, oldest first.
        const uint32_t firstValue = drv.next - c.stored * 2;
        for (uint32_t v = 0; v < c.stored * 2; ++v)
            ASSERT_EQ(rig.ring[v], firstValue + v) << "value " << v;
    }
}

// A stop-when-full ring of 10 frames overflows on 12; a read empties it
// and the stop's last step then finds 5 more frames. Those follow the 2
// dropped ones: they are dropped as well, or the ring would hold them right
// after the frames before the hole. A start takes frames in again, and they
// are the driver's next ones.
TEST(RingProperty, AnOverflowedRingTakesNothingUntilStarted) {
    model::Rig rig(10, 100, 2, 1);
    model::Driver drv;
    BoardEntry& e = *rig.entry;
    auto step = [&](uint32_t frames) {
        drv.Write(rig, frames);
        e.driver.writePointer = drv.pos;
        const int32_t r = ApplyWritePosition(e, 0, drv.Count(), drv.Carry());
        if (r == XferFull) UpdateStatus(e, 0, Overflowed);
        return r;
    };
    ASSERT_EQ(step(12), XferFull);
    std::vector<int32_t> read(2 * 10);
    ASSERT_EQ(TakeFrames(e, 10, read.data()), 10u);
    EXPECT_EQ(read.back(), 20);
    EXPECT_EQ(step(5), XferFull);
    EXPECT_EQ(e.ring.total.load(), 10);
    EXPECT_EQ(e.ring.fill.load(), 0);
    UpdateStatus(e, Overflowed, 0); // the start
    ASSERT_EQ(step(3), Ok);
    ASSERT_EQ(TakeFrames(e, 10, read.data()), 3u);
    EXPECT_EQ(read[0], 2 * (12 + 5) + 1); // the first frame written after the start
}

TEST(RingProperty, TakeFramesDeliversWhatEachPolicyPromises) {
    Random rnd(kSeed + 2);
    for (uint32_t caseNo = 0; caseNo < 20000; ++caseNo) {
        Rig rig(RandomCapacity(rnd), 1, RandomChannels(rnd), RandomPolicy(rnd));
        SCOPED_TRACE(Describe(rig, caseNo));
        RandomRing(rnd, rig);
        const uint32_t ch = rig.m.channels;
        const uint32_t reads = rnd.Range(1, 3);
        for (uint32_t i = 0; i < reads; ++i) {
            const uint32_t fill = rig.m.fill;
            uint32_t wanted;
            size_t room;
            if (rnd.Chance(5)) {
                // A huge request: the buffer holds only what can be delivered.
                wanted = 0xFFFFFFFFu - rnd.Range(0, 2);
                room = static_cast<size_t>(fill) * ch;
            } else {
                wanted = rnd.Range(0, 2 * rig.m.capacity + 2);
                room = static_cast<size_t>(wanted) * ch;
            }
            const std::vector<uint32_t> expected = rig.m.Take(wanted);
            const std::vector<uint32_t> ringBefore = rig.ring;
            std::vector<int32_t> out(room, -7);
            const uint32_t got = TakeFrames(*rig.entry, wanted, out.data());
            ASSERT_EQ(static_cast<size_t>(got) * ch, expected.size()) << "read " << i << " N " << wanted;
            for (size_t v = 0; v < expected.size(); ++v)
                ASSERT_EQ(static_cast<uint32_t>(out[v]), expected[v]) << "read " << i << " value " << v;
            for (size_t v = expected.size(); v < room; ++v)
                ASSERT_EQ(out[v], -7) << "written past the frames delivered";
            ASSERT_EQ(rig.ring, ringBefore) << "a read changed the ring";
            ASSERT_EQ(rig.Diff(), "") << "read " << i << " N " << wanted << " fill before " << fill;
        }
    }
}

} // namespace
