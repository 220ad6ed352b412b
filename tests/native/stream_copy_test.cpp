// The frame copy in each of its size classes (memcpy, string move,
// non-temporal stores) and at every alignment of source and destination
// within a cache line: the bytes must arrive exactly, and nothing around
// the destination may change. Then the ring copy and the readout through
// the large classes against the value-by-value models.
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

TEST(StreamCopy, EverySizeClassAndAlignmentCopiesExactlyTheBytes) {
    const size_t nt = kStreamNonTemporalBytes;
    const size_t sizes[] = {0, 1, 15, 63, 64, 65, kStreamSmallBytes - 1, kStreamSmallBytes,
                            kStreamSmallBytes + 1, 65536 + 13, nt - 1, nt, nt + 77};
    const size_t offsets[] = {0, 4, 12, 63};
    std::vector<unsigned char> src(nt + 256), dst(nt + 256 + 2 * kGuard);
    model::Random rnd(0x5EED00C0);
    for (auto& b : src) b = static_cast<unsigned char>(rnd.U32());
    for (size_t bytes : sizes)
        for (size_t so : offsets)
            for (size_t d : offsets) {
                SCOPED_TRACE(testing::Message() << bytes << " bytes, source +" << so << ", destination +" << d);
                std::memset(dst.data(), 0xA5, dst.size());
                unsigned char* to = dst.data() + kGuard + d;
                StreamCopy(to, src.data() + so, bytes);
                ASSERT_EQ(std::memcmp(to, src.data() + so, bytes), 0);
                for (unsigned char* p = dst.data(); p < to; ++p) ASSERT_EQ(*p, 0xA5) << "written before";
                for (unsigned char* p = to + bytes; p < dst.data() + dst.size(); ++p)
                    ASSERT_EQ(*p, 0xA5) << "written after";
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
    const Case cases[] = {{3, 1000003, 900001, 0}, {8, 300007, 400009, 1}, {1, 3000017, 2500001, 0}};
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
