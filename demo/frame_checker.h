// Checks frames against the simulator's default sequence: counter frame n,
// channel c holds (uint32)(n * channels + c); digital input value n holds n
// (one channel).
#pragma once

#include <cstdint>
#include <string>

namespace demo {

struct FrameChecker {
    int channels = 1;
    uint64_t next = 0;        // frame index expected next
    uint64_t checked = 0;     // frames looked at
    uint64_t lost = 0;        // frames skipped over
    uint64_t doubled = 0;     // a frame delivered again right after itself
    uint64_t outOfOrder = 0;  // an earlier frame delivered later, or a frame
                              // whose channels do not belong together
    bool anchored = true;     // false: the first frame seen sets `next`
    std::string firstProblem;

    // Index of the frame whose channel 0 holds `value`, the one nearest to
    // `near` (the sequence wraps at 2^32 values).
    uint64_t IndexOf(uint32_t value, uint64_t near) const;
    void Check(const int32_t* values, uint32_t frames);
    bool Clean() const { return lost == 0 && doubled == 0 && outOfOrder == 0; }
};

} // namespace demo
