// The frame copy in each of its classes (memcpy, string move, non-temporal
// stores) at the sizes around the thresholds, at destination offsets within
// a cache line and at distances of destination after source modulo 4 KiB on
// both sides of the short-distance limit: the bytes must arrive exactly, and
// nothing around the destination may change. The choice keeps the string
// move away from the short distances. Then the ring copy and the readout
// through the large classes against the value-by-value models.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "acquisition/readout.h"
#include "acquisition/sample_ring.h"
#include "acquisition/stream_copy.h"
#include "support/ring_model.h"

using namespace velkaron;

namespace {

constexpr size_t kGuard = 128;

// A source and a destination block 4 KiB aligned, far enough apart for the
// largest copy, so that a placement is exactly (destination offset,
// distance) with source offset = destination offset - distance mod 4096.
struct Blocks {
    std::vector<unsigned char> src, dst;
    unsigned char* srcBase;
    unsigned char* dstBase;
    explicit Blocks(size_t bytes) : src(bytes + 3 * 4096), dst(bytes + 3 * 4096 + 2 * kGuard) {
        srcBase = Align(src.data());
        dstBase = Align(dst.data() + kGuard);
        model::Random rnd(0x5EED00C0);
        for (auto& b : src) b = static_cast<unsigned char>(rnd.U32());
    }
    static unsigned char* Align(unsigned char* p) {
        return p + ((4096 - (reinterpret_cast<uintptr_t>(p) & 4095)) & 4095);
    }
    // Destination at dstBase + offset, source placed `distance` bytes
    // before it modulo 4096 (within the source block's first page).
    unsigned char* To(size_t offset) const { return dstBase + offset; }
    const unsigned char* From(size_t offset, size_t distance) const {
        return srcBase + ((offset + 4096 - distance) & 4095);
    }
};

const char* Name(CopyMethod m) {
    return m == CopyMethod::Memcpy ? "memcpy" : m == CopyMethod::StringMove ? "string move" : "non-temporal";
}

TEST(StreamCopy, EveryClassCopiesExactlyTheBytesAtEveryPlacement) {
    const size_t nt = kStreamNonTemporalBytes, small = kStreamSmallBytes;
    const size_t sizes[] = {0, 1, 15, 63, 64, 65, small - 1, small, small + 1, 65536 + 13, nt - 1, nt, nt + 77};
    const size_t offsets[] = {0, 4, 12, 63};
    const size_t distances[] = {0, 4, 12, 60, kStreamShortDistance - 1, kStreamShortDistance, 2048, 4092};
    const CopyMethod methods[] = {CopyMethod::Memcpy, CopyMethod::StringMove, CopyMethod::NonTemporal};
    Blocks b(nt + 256);
    for (size_t bytes : sizes)
        for (size_t d : offsets)
            for (size_t dist : distances)
                for (int m = -1; m < 3; ++m) {
                    // The big sizes once per class are enough: their
                    // placement shows in the head and the tail only.
                    if (bytes >= nt - 1 && dist != 4 && dist != 2048) continue;
                    unsigned char* to = b.To(d);
                    const unsigned char* from = b.From(d, dist);
                    SCOPED_TRACE(testing::Message() << bytes << " bytes, destination +" << d << ", distance " << dist
                                                    << ", " << (m < 0 ? "chosen" : Name(methods[m])));
                    std::memset(to - kGuard, 0xA5, bytes + 2 * kGuard);
                    if (m < 0)
                        StreamCopy(to, from, bytes);
                    else
                        CopyByMethod(methods[m], to, from, bytes);
                    ASSERT_EQ(std::memcmp(to, from, bytes), 0);
                    for (unsigned char* p = to - kGuard; p < to; ++p) ASSERT_EQ(*p, 0xA5) << "written before";
                    for (unsigned char* p = to + bytes; p < to + bytes + kGuard; ++p)
                        ASSERT_EQ(*p, 0xA5) << "written after";
                }
}

TEST(StreamCopy, ChoosesNoStringMoveAtAShortDistance) {
    const size_t nt = kStreamNonTemporalBytes, small = kStreamSmallBytes, shortMax = kStreamShortDistance - 1;
    struct Case {
        size_t bytes, offset, distance;
        CopyMethod method;
    };
    const Case cases[] = {
        {small - 1, 0, 2048, CopyMethod::Memcpy},          {small, 0, 2048, CopyMethod::StringMove},
        {small, 12, 0, CopyMethod::StringMove},            {4u << 20, 0, 4, CopyMethod::Memcpy},
        {4u << 20, 12, 12, CopyMethod::Memcpy},            {4u << 20, 0, shortMax, CopyMethod::Memcpy},
        {4u << 20, 4, kStreamShortDistance, CopyMethod::StringMove}, {4u << 20, 0, 4092, CopyMethod::StringMove},
        {nt - 1, 0, 4, CopyMethod::Memcpy},                {nt, 0, 4, CopyMethod::NonTemporal},
        {nt, 33, 2048, CopyMethod::NonTemporal},
    };
    // Into a ring that spans more than the cache: streaming stores from the
    // smallest string-move size on, at any distance; memcpy below it.
    const Case intoLargeRing[] = {
        {small - 1, 0, 2048, CopyMethod::Memcpy}, {small, 0, 2048, CopyMethod::NonTemporal},
        {64u << 10, 12, 4, CopyMethod::NonTemporal},
    };
    Blocks b(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, destination +" << c.offset << ", distance "
                                        << c.distance);
        EXPECT_EQ(Name(ChooseCopyMethod(b.To(c.offset), b.From(c.offset, c.distance), c.bytes)), Name(c.method));
        // Only the placement counts, not where in memory the pair lies.
        EXPECT_EQ(Name(ChooseCopyMethod(b.To(c.offset) + 5 * 4096, b.From(c.offset, c.distance) + 4096, c.bytes)),
                  Name(c.method));
        EXPECT_EQ(Name(ChooseCopyMethod(b.To(c.offset), b.From(c.offset, c.distance), c.bytes,
                                        kStreamColdSpanBytes - 1)),
                  Name(c.method));
    }
    for (const Case& c : intoLargeRing) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes into a large ring, distance " << c.distance);
        EXPECT_EQ(Name(ChooseCopyMethod(b.To(c.offset), b.From(c.offset, c.distance), c.bytes, kStreamColdSpanBytes)),
                  Name(c.method));
    }
}

// Rings large enough that one stretch or read passes the non-temporal
// threshold, for a channel count that keeps frames on 32-byte steps and one
// that puts them off every alignment.
TEST(StreamCopy, LargeRingCopyAndReadoutAgreeWithTheModels) {
    model::Random rnd(0x5EED00C1);
    struct Case {
        uint32_t channels, capacity, driverCapacity;
        int32_t policy;
    };
    // The last ring spans more than kStreamColdSpanBytes: its stretches go by
    // streaming stores whatever their size.
    const Case cases[] = {{3, 1000003, 900001, 0}, {8, 300007, 400009, 1}, {1, 3000017, 2500001, 0},
                          {5, 900007, 200003, 1}};
    for (const Case& c : cases) {
        model::Rig rig(c.capacity, c.driverCapacity, c.channels, c.policy);
        SCOPED_TRACE(testing::Message() << c.channels << " channels, capacity " << c.capacity);
        for (auto& v : rig.driver) v = rnd.U32();
        rig.entry->driver.buffer = rig.driver.data();
        rig.SetState(0, rnd.Range(0, c.capacity - 1), 0);
        for (int step = 0; step < 4; ++step) {
            // Most of the driver buffer, starting anywhere: the long stretch
            // and the wrap of the ring both appear.
            const uint32_t from = rnd.Range(0, c.driverCapacity / 8);
            const uint32_t to = c.driverCapacity - rnd.Range(0, 7);
            ASSERT_EQ(CopyFrames(*rig.entry, from, to), rig.m.Copy(rig.driver, c.driverCapacity, from, to));
            ASSERT_EQ(rig.Diff(), "") << "after copy " << step;
            const uint32_t wanted = rnd.Range(c.capacity / 2, c.capacity);
            const std::vector<uint32_t> expected = rig.m.Take(wanted);
            std::vector<int32_t> out(static_cast<size_t>(wanted) * c.channels, -7);
            const uint32_t got = TakeFrames(*rig.entry, wanted, out.data());
            ASSERT_EQ(static_cast<size_t>(got) * c.channels, expected.size());
            ASSERT_EQ(std::memcmp(out.data(), expected.data(), expected.size() * 4), 0) << "read " << step;
            ASSERT_EQ(rig.Diff(), "") << "after read " << step;
        }
    }
}

} // namespace
