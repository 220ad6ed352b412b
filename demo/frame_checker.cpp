/*
 * Checks a stream of frames against a computed waveform and sorts the deviations into lost,
 * doubled and out of order. FrameModel predicts a value from a frame index and also goes back from
 * a channel 0 value to an index. FrameChecker keeps the index it expects next between calls, so a
 * stream can be passed in blocks of any length, in reading order.
 */
#include "frame_checker.h"

#include <cmath>
#include <cstdio>

#include "boardsim_waves.h"

namespace demo {

uint32_t FrameModel::Value(uint64_t frame, int channel) const {
    return BoardSim_WaveValue(wave[channel], param[channel], frame, channels, channel);
}

double FrameModel::Slope() const {
    if (wave[0] == BSIM_WAVE_PULSES) return param[0] / 65536.0;
    if (wave[0] == BSIM_WAVE_RAMP) return param[0];
    return channels;
}

uint64_t FrameModel::IndexOf(uint32_t value, uint64_t near) const {
    // The wrapped difference read as signed survives a 32-bit rollover: from 4294967290 to 4 is
    // +10, which at a slope of 2 is 5 frames ahead.
    const int64_t diff = static_cast<int32_t>(value - Value(near, 0));
    const int64_t estimate = static_cast<int64_t>(near) + std::llround(diff / Slope());
    // Rounding can miss by a few frames, so neighbours up to 3 away are tried, nearest first.
    // Without a hit the bare estimate is returned, which is why callers confirm it with Matches.
    for (int64_t d = 0; d <= 3; ++d)
        for (int64_t n : {estimate - d, estimate + d})
            if (n >= 0 && Value(static_cast<uint64_t>(n), 0) == value) return static_cast<uint64_t>(n);
    return estimate < 0 ? 0 : static_cast<uint64_t>(estimate);
}

bool FrameModel::Matches(const int32_t* frame, uint64_t n) const {
    for (int c = 0; c < channels; ++c)
        if (static_cast<uint32_t>(frame[c]) != Value(n, c)) return false;
    return true;
}

void FrameChecker::Check(const int32_t* values, uint32_t frames) {
    const size_t ch = static_cast<size_t>(model.channels);
    for (uint32_t f = 0; f < frames; ++f) {
        const int32_t* frame = values + f * ch;
        const uint32_t v0 = static_cast<uint32_t>(frame[0]);
        ++checked;
        if (!anchored) {
            // The first frame sets the starting point, so a stream may begin at a later index
            // without counting the earlier frames as lost.
            next = model.IndexOf(v0, static_cast<uint64_t>(v0 / model.Slope()));
            anchored = true;
        }
        if (model.Matches(frame, next)) {
            ++next;
            continue;
        }
        const uint64_t n = model.IndexOf(v0, next);
        char text[160];
        if (!model.Matches(frame, n)) {
            ++outOfOrder;
            std::snprintf(text, sizeof text, "frame %llu: the channel values belong to no frame (ch0 = %lu)",
                          static_cast<unsigned long long>(next), static_cast<unsigned long>(v0));
            // A damaged frame still uses up its place, so the following good frame matches again.
            ++next;
        } else if (n > next) {
            // Expecting 10 and getting 13 counts 3 lost and goes on with 14.
            lost += n - next;
            std::snprintf(text, sizeof text, "expected frame %llu, got frame %llu (%llu lost)",
                          static_cast<unsigned long long>(next), static_cast<unsigned long long>(n),
                          static_cast<unsigned long long>(n - next));
            next = n + 1;
        } else if (n + 1 == next) {
            // Neither a repeated nor an earlier frame moves next, since the expected frame is
            // still to come.
            ++doubled;
            std::snprintf(text, sizeof text, "frame %llu delivered twice",
                          static_cast<unsigned long long>(n));
        } else {
            ++outOfOrder;
            std::snprintf(text, sizeof text, "expected frame %llu, got earlier frame %llu",
                          static_cast<unsigned long long>(next), static_cast<unsigned long long>(n));
        }
        if (firstProblem.empty()) firstProblem = text;
    }
}

} // namespace demo
