// What a replay needs from a tap recording before its first answer: the
// recording read and checked, and every field the replay goes by bounded
// against the rest of the file. Plain C++ without Win32, so that the whole
// path from a file's bytes to a replay's set-up runs under the sanitizers
// and the fuzzer as well as in the simulated drivers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tap_format.h"

namespace bsim {

constexpr size_t kNoCall = static_cast<size_t>(-1);

// The number of 32-bit values of the buffer a hand-over passes, and whether
// the driver writes into it (an input buffer, whose contents answers
// carry); 0 values when none is passed or its size does not fit 32 bits.
struct HandedBuffer {
    uint32_t values = 0;
    bool input = false;
};
HandedBuffer BufferOf(uint8_t driver, uint16_t op, int16_t direction, const int64_t* in,
                      bool given);

// A write position's running count: its count and carry outputs.
uint64_t RunningCount(const vtap::Call& position);

bool IsStop(uint16_t op);
bool IsStart(uint16_t op);
bool IsBufferHandOver(uint16_t op);

// Which buffer a call concerns: its board id and direction.
inline uint32_t TargetOf(int16_t id, int16_t direction) {
    return static_cast<uint32_t>(static_cast<uint16_t>(id)) << 16 |
           static_cast<uint16_t>(direction);
}

struct ReplayPlan {
    vtap::Recording recording;
    // This driver's part of the recording; null when it holds none.
    const vtap::Stream* stream = nullptr;
    // Window slots: one past the largest slot a call handed over, and the
    // recorded thread that first handed each one over.
    std::vector<uint32_t> slotThreads;
    // Per notification: how many calls must be answered before it is
    // posted (see PlanNotes); never more than the calls recorded, never
    // fewer than for the notification before it.
    std::vector<size_t> gates;
    // Per call: true for a query made while its board ran in the recording,
    // the only kind whose answers keep their recorded spacing.
    std::vector<bool> paced;
    // Per call: the successful stop whose answer writes the call's
    // stretches (kNoCall: its own answer does). A board writes nothing after
    // its stop returned; the stretches of the queries that follow it were in
    // the buffer by then, and once the stop has returned the library may
    // release the buffer at any time.
    std::vector<size_t> writtenAt;
    // Per successful stop: the later queries whose stretches it writes.
    std::unordered_map<size_t, std::vector<size_t>> writesAtStop;
    // Per successful stop: the last write position of its board and
    // direction recorded after it, before their next start or hand-over.
    // Its frames are in the buffer once the stop has been answered.
    std::unordered_map<size_t, size_t> positionAfterStop;
    // Per write position: the running count the recorded positions of its
    // board and direction come to rest at before its next start or
    // hand-over (0 for other calls). A position that answers it already is
    // settled: its transfer had ended by itself, or ends with the stop.
    std::vector<uint64_t> settledCount;

    ReplayPlan() = default;
    ReplayPlan(const ReplayPlan&) = delete;
    ReplayPlan& operator=(const ReplayPlan&) = delete;
};

// Reads `n` bytes of a recording and sets up the replay of `driver`'s part
// of it. False with `error` saying why the file is refused.
bool BuildReplayPlan(const uint8_t* data, size_t n, uint8_t driver, bool unfinished,
                     ReplayPlan& plan, std::string& error);

} // namespace bsim
