// Included first by every C++ API test: routes the header's fault reports
// into a record the tests can look at, then includes the API.
#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace cpp_test {
// Messages of the fault reports so far (any thread).
inline std::mutex& AssertionLock() {
    static std::mutex m;
    return m;
}
inline std::vector<std::string>& Assertions() {
    static std::vector<std::string> messages;
    return messages;
}
inline void Report(bool holds, const char* message) {
    if (holds) return;
    std::lock_guard<std::mutex> lock(AssertionLock());
    Assertions().push_back(message);
}
} // namespace cpp_test

#define VELKARON_ASSERT(condition, message) ::cpp_test::Report((condition), (message))
#include <velkaron.hpp>
#include <velkaron_events.hpp>

#include <boardsim.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace cpp_test {

using namespace std::chrono_literals;

// Counter boards' driver calls of one kind, from the simulator's log.
inline int CounterCalls(int32_t op, int16_t id) {
    int n = 0;
    for (int32_t i = 0; i < CntSim_LogCount(); ++i) {
        BoardSimCall c{};
        if (CntSim_LogGet(i, &c) == 0 && c.op == op && c.id == id) ++n;
    }
    return n;
}

// Counter frame n, channel c of the simulator's default wave.
inline int32_t CounterValue(uint64_t frame, int channels, int channel) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(frame * static_cast<uint64_t>(channels) + static_cast<uint64_t>(channel)));
}

// Checks that `frames` continue the simulator's sequence at `next`, frame by
// frame, and moves `next` past them.
inline ::testing::AssertionResult ContinuesSequence(const velkaron::Frames& frames, uint64_t& next) {
    for (std::size_t f = 0; f < frames.size(); ++f, ++next) {
        for (std::size_t c = 0; c < frames.channels(); ++c) {
            const int32_t want = CounterValue(next, static_cast<int>(frames.channels()), static_cast<int>(c));
            if (frames[f][c] != want)
                return ::testing::AssertionFailure() << "frame " << next << " channel " << c << " is "
                                                     << frames[f][c] << ", expected " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace cpp_test
