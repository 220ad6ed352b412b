#include "frame_checker.h"

#include <cstdio>

namespace demo {

uint64_t FrameChecker::IndexOf(uint32_t value, uint64_t near) const {
    const uint32_t expected = static_cast<uint32_t>(near * static_cast<uint64_t>(channels));
    const int64_t diffValues = static_cast<int32_t>(value - expected);
    const int64_t diffFrames = diffValues / channels;
    return static_cast<uint64_t>(static_cast<int64_t>(near) + diffFrames);
}

void FrameChecker::Check(const int32_t* values, uint32_t frames) {
    const uint32_t ch = static_cast<uint32_t>(channels);
    for (uint32_t f = 0; f < frames; ++f) {
        const int32_t* frame = values + static_cast<size_t>(f) * ch;
        const uint32_t v0 = static_cast<uint32_t>(frame[0]);
        ++checked;
        if (!anchored) {
            next = IndexOf(v0, v0 / ch);
            anchored = true;
        }
        bool whole = v0 % ch == static_cast<uint32_t>(next * ch) % ch;
        for (uint32_t c = 1; c < ch && whole; ++c)
            whole = static_cast<uint32_t>(frame[c]) == v0 + c;
        if (!whole) {
            ++outOfOrder;
            if (firstProblem.empty()) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "frame %llu: channel values do not form one frame (ch0 = %lu)",
                              static_cast<unsigned long long>(next), static_cast<unsigned long>(v0));
                firstProblem = text;
            }
            ++next;
            continue;
        }
        const uint64_t n = IndexOf(v0, next);
        if (n == next) {
            ++next;
            continue;
        }
        char text[160];
        if (n > next) {
            lost += n - next;
            std::snprintf(text, sizeof text, "expected frame %llu, got frame %llu (%llu lost)",
                          static_cast<unsigned long long>(next), static_cast<unsigned long long>(n),
                          static_cast<unsigned long long>(n - next));
            next = n + 1;
        } else if (n + 1 == next) {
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
