// A native stand-in for the two driver libraries, for the race test: per
// device id one board that, while started, writes a few new frames into the
// buffer it was handed each time it is asked for its write position. Frame
// f holds (f + 1) * 16 + c in channel c, so a ring frame the driver never
// wrote (zero, or torn) cannot pass for one. Buffers above 2 MiB are refused,
// so the set-ups walk down their ladders.
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "drivers/kcnt.h"
#include "drivers/kdio.h"
#include "fake_drivers.h"

namespace {

constexpr uint32_t kLargestAccepted = 2u * 1024 * 1024;
constexpr int32_t kRefused = 7;

struct FakeBoard {
    uint32_t* buffer = nullptr;
    uint32_t frames = 0;
    uint32_t channels = 1;
    bool running = false;
    bool outputRunning = false;
    uint32_t writePointer = 0;
    uint64_t written = 0; // frames since the buffer was handed over
    uint64_t nextFrame = 0; // the board's own frame number, never reset
    uint64_t stir = 1;
};

std::mutex g_mutex;
std::unordered_map<int16_t, FakeBoard> g_boardsById;

int32_t SetBuffer(int16_t id, uint32_t* buffer, uint32_t channels, uint32_t frames) {
    if (g_fakeOnHandOver) g_fakeOnHandOver(id);
    if (static_cast<uint64_t>(frames) * channels * 4 > kLargestAccepted) return kRefused;
    std::lock_guard<std::mutex> lock(g_mutex);
    FakeBoard& b = g_boardsById[id];
    b.buffer = buffer;
    b.frames = frames;
    b.channels = channels;
    b.writePointer = 0;
    b.written = 0;
    return 0;
}

int32_t SetRunning(int16_t id, bool running) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_boardsById[id].running = running;
    return 0;
}

int32_t SetOutputRunning(int16_t id, bool running) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_boardsById[id].outputRunning = running;
    return 0;
}

int32_t WritePosition(int16_t id, uint32_t* writePointer, uint32_t* count, uint32_t* carry) {
    std::lock_guard<std::mutex> lock(g_mutex);
    FakeBoard& b = g_boardsById[id];
    if (b.running && b.buffer && b.frames > 0) {
        b.stir = b.stir * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t n = 1 + static_cast<uint32_t>((b.stir >> 33) % 40);
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t c = 0; c < b.channels; ++c)
                b.buffer[static_cast<size_t>(b.writePointer) * b.channels + c] =
                    static_cast<uint32_t>((b.nextFrame + 1) * 16 + c);
            ++b.nextFrame;
            b.writePointer = b.writePointer + 1 == b.frames ? 0 : b.writePointer + 1;
        }
        b.written += n;
    }
    *writePointer = b.writePointer;
    *count = static_cast<uint32_t>(b.written);
    *carry = static_cast<uint32_t>(b.written >> 32);
    return 0;
}

} // namespace

void (*g_fakeOnHandOver)(int16_t id) = nullptr;

bool FakeIsRunning(int16_t id, int16_t direction) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const FakeBoard& b = g_boardsById[id];
    return direction == 2 ? b.outputRunning : b.running;
}

bool FakeFrameIsValid(const uint32_t* frame, uint32_t channels, uint64_t* frameNumber) {
    if (frame[0] < 16 || frame[0] % 16 != 0) return false;
    for (uint32_t c = 1; c < channels; ++c)
        if (frame[c] != frame[0] + c) return false;
    *frameNumber = frame[0] / 16 - 1;
    return true;
}

extern "C" {

int32_t CntSamplingSetBuffer(int16_t id, uint32_t* buffer, int16_t channels, uint32_t frames,
                             int16_t) {
    return SetBuffer(id, buffer, static_cast<uint32_t>(channels), frames);
}
int32_t CntSamplingStart(int16_t id) { return SetRunning(id, true); }
int32_t CntSamplingStop(int16_t id) { return SetRunning(id, false); }
int32_t CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer, uint32_t* count,
                                   uint32_t* carry) {
    return WritePosition(id, writePointer, count, carry);
}

int32_t DioDmSetBuffer(int16_t id, int16_t direction, uint32_t* buffer, uint32_t length,
                       int16_t) {
    return direction == 1 ? SetBuffer(id, buffer, 1, length) : 0;
}
int32_t DioDmSetStopNumber(int16_t, int16_t, uint32_t) { return 0; }
int32_t DioDmSetStopTrigger(int16_t, int16_t, int16_t) { return 0; }
int32_t DioDmTransferStart(int16_t id, int16_t direction) {
    return direction == 1 ? SetRunning(id, true) : SetOutputRunning(id, true);
}
int32_t DioDmTransferStop(int16_t id, int16_t direction) {
    return direction == 1 ? SetRunning(id, false) : SetOutputRunning(id, false);
}
int32_t DioDmGetWritePointer(int16_t id, int16_t direction, uint32_t* writePointer,
                             uint32_t* count, uint32_t* carry) {
    if (direction != 1) {
        *writePointer = *count = *carry = 0;
        return 0;
    }
    return WritePosition(id, writePointer, count, carry);
}

} // extern "C"
