// Checks frames against the waves the simulated board was given: frame n,
// channel c must hold BoardSim_WaveValue(wave[c], param[c], n, ...). Channel
// 0 must grow by at least one per frame (a sequence or a pulse count of one
// or more pulses a frame), so its value names the frame it belongs to.
#pragma once

#include <cstdint>
#include <string>

namespace demo {

constexpr int kMaxChannels = 8;

struct FrameModel {
    int channels = 1;
    int32_t wave[kMaxChannels] = {};   // enum BoardSimWave; 0 the running sequence
    uint32_t param[kMaxChannels] = {};

    uint32_t Value(uint64_t frame, int channel) const;
    // Values by which channel 0 grows per frame.
    double Slope() const;
    // The frame nearest to `near` whose channel 0 holds `value` (the values
    // wrap at 2^32); the estimate when none holds it exactly.
    uint64_t IndexOf(uint32_t value, uint64_t near) const;
    bool Matches(const int32_t* frame, uint64_t n) const;
};

struct FrameChecker {
    FrameModel model;
    uint64_t next = 0;        // frame index expected next
    uint64_t checked = 0;     // frames looked at
    uint64_t lost = 0;        // frames skipped over
    uint64_t doubled = 0;     // a frame delivered again right after itself
    uint64_t outOfOrder = 0;  // an earlier frame delivered later, or a frame
                              // whose channels belong to no frame
    bool anchored = true;     // false: the first frame seen sets `next`
    std::string firstProblem;

    void Check(const int32_t* values, uint32_t frames);
    bool Clean() const { return lost == 0 && doubled == 0 && outOfOrder == 0; }
};

} // namespace demo
