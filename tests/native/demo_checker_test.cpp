// The demo's frame checker, which stands behind its claim that every frame
// arrived once and in order: it must see each kind of fault in a stream of
// the simulated counter inputs, including where channel 0 wraps at 2^32.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "boardsim_waves.h"
#include "frame_checker.h"

namespace {

demo::FrameModel CounterModel() {
    demo::FrameModel m;
    m.channels = 3;
    m.wave[0] = BSIM_WAVE_PULSES;
    m.param[0] = 0x14000;  // 1.25 pulses a frame
    m.wave[1] = BSIM_WAVE_SWEEP;
    m.param[1] = 400;
    m.wave[2] = BSIM_WAVE_UPDOWN;
    m.param[2] = 50;
    return m;
}

std::vector<int32_t> Frames(const demo::FrameModel& m, const std::vector<uint64_t>& order) {
    std::vector<int32_t> values;
    for (uint64_t n : order)
        for (int c = 0; c < m.channels; ++c) values.push_back(static_cast<int32_t>(m.Value(n, c)));
    return values;
}

std::vector<uint64_t> Range(uint64_t first, uint64_t count) {
    std::vector<uint64_t> r;
    for (uint64_t n = first; n < first + count; ++n) r.push_back(n);
    return r;
}

struct Case {
    const char* name;
    uint64_t first;     // the stream's first frame
    bool anchored;      // false: the checker starts at whatever comes first
    std::vector<uint64_t> drop, twice;  // frames left out; frames sent twice in a row
    std::vector<uint64_t> swap;         // frame swapped with the one after it
    bool corrupt;       // one value of frame first + 500 changed
    uint64_t lost, doubled, outOfOrder;
};

TEST(DemoFrameChecker, FindsEveryKindOfFault) {
    // 1.25 pulses a frame: channel 0 wraps past 2^32 after frame 3435973836.
    const uint64_t wrap = 3435973836ull - 400;
    const Case cases[] = {
        {"intact", 0, true, {}, {}, {}, false, 0, 0, 0},
        {"intact across the wrap", wrap, false, {}, {}, {}, false, 0, 0, 0},
        {"50 lost", 0, true, Range(100, 50), {}, {}, false, 50, 0, 0},
        {"lost across the wrap", wrap, false, Range(wrap + 390, 20), {}, {}, false, 20, 0, 0},
        {"one doubled", 0, true, {}, {200}, {}, false, 0, 1, 0},
        {"two swapped", 0, true, {}, {}, {300}, false, 1, 0, 1},
        {"a value belonging to no frame", 0, true, {}, {}, {}, true, 0, 0, 1},
        {"the first frame missing", 0, true, {0}, {}, {}, false, 1, 0, 0},
    };
    const demo::FrameModel m = CounterModel();
    for (const Case& c : cases) {
        std::vector<uint64_t> order;
        for (uint64_t n = c.first; n < c.first + 1000; ++n) {
            bool dropped = false;
            for (uint64_t d : c.drop) dropped = dropped || d == n;
            if (dropped) continue;
            order.push_back(n);
            for (uint64_t t : c.twice)
                if (t == n) order.push_back(n);
        }
        for (uint64_t s : c.swap)
            for (size_t i = 0; i + 1 < order.size(); ++i)
                if (order[i] == s) std::swap(order[i], order[i + 1]);
        std::vector<int32_t> values = Frames(m, order);
        if (c.corrupt) values[500 * 3 + 2] += 7;

        demo::FrameChecker checker;
        checker.model = m;
        checker.anchored = c.anchored;
        checker.next = c.first;
        // In reads of uneven sizes, as the demo reads.
        const uint32_t frames = static_cast<uint32_t>(order.size());
        for (uint32_t at = 0, size = 1; at < frames; at += size, size = size * 3 % 97 + 1)
            checker.Check(values.data() + at * 3, std::min(size, frames - at));

        EXPECT_EQ(checker.lost, c.lost) << c.name;
        EXPECT_EQ(checker.doubled, c.doubled) << c.name;
        EXPECT_EQ(checker.outOfOrder, c.outOfOrder) << c.name;
        EXPECT_EQ(checker.Clean(), c.lost + c.doubled + c.outOfOrder == 0) << c.name;
        EXPECT_EQ(checker.checked, order.size()) << c.name;
        if (!c.anchored) EXPECT_EQ(checker.next, c.first + 1000) << c.name;
    }
}

} // namespace
