// Live digital input: the simulated board streams into a stop-when-full ring
// while this thread reads it. The figure is the highest rate of a short
// ladder that runs 5 s with no value lost: no overflow, every value in
// sequence, and the rate actually delivered.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "acquisition/readout.h"
#include "bench.h"
#include "boardsim.h"
#include "acquisition/acquisition.h"
#include "board/release.h"
#include "dio/dio_transfer.h"
#include "frame/board_table.h"
#include "board/registration.h"

namespace {

constexpr int16_t kId = 0x0D10;
constexpr double kSeconds = 5.0;
constexpr uint32_t kRingFrames = 1u << 25; // 128 MiB
constexpr uint32_t kReadFrames = 1u << 22;

struct RunResult {
    bool lossless;
    double delivered; // values per second
    const char* why;
};

RunResult RunAt(int boardIndex, double rate, std::vector<int32_t>& buffer) {
    using namespace velkaron;
    BoardEntry& e = g_boards[boardIndex];
    RunResult result{true, 0.0, ""};
    if (DioSamplingInit(e, kRingFrames, 1) != Ok) return {false, 0.0, "set-up failed"};
    if (StartDioTransfer(e, DirInput) != Ok) {
        DioTerm(e, DioTermInput);
        return {false, 0.0, "start failed"};
    }
    DioSim_SetLive(kId, DirInput, rate);

    uint32_t expected = 0;
    uint64_t read = 0;
    const double start = bench::Now();
    double now = start;
    while ((now = bench::Now()) - start < kSeconds) {
        uint32_t count = kReadFrames;
        const int32_t rc = ReadFrames(e, &count, buffer.data(), 0);
        if (rc != Ok) {
            result = {false, 0.0, rc == ErrOverflowed ? "ring overflowed" : "read failed"};
            break;
        }
        // Branch-free check of the whole block: value n must be n.
        uint32_t mismatch = 0;
        for (uint32_t i = 0; i < count; ++i)
            mismatch |= static_cast<uint32_t>(buffer[i]) ^ (expected + i);
        if (mismatch != 0) {
            result = {false, 0.0, "value out of sequence"};
            break;
        }
        expected += count;
        read += count;
        if (count < kReadFrames / 4) Sleep(1);
    }
    DioSim_SetLive(kId, DirInput, 0);
    StopDioTransfer(e, DirInput);
    DioTerm(e, DioTermInput);

    result.delivered = static_cast<double>(read) / (now - start);
    // The simulated board must really have streamed at the rate asked for.
    if (result.lossless && result.delivered < 0.97 * rate) {
        result.lossless = false;
        result.why = "rate not reached";
    }
    return result;
}

const bench::Registrar kDio(50, "dio", [](bench::Results& out) {
    using namespace velkaron;
    DioSim_Reset();
    int32_t window = 0;
    if (RegisterBoard(kId, KindDio, &window, 16, 63, 16, 60, 16) != Ok) {
        std::printf("  dio: board registration failed\n");
        return;
    }
    const int index = FindBoard(kId);
    std::vector<int32_t> buffer(kReadFrames);
    double best = 0.0;
    for (double rate : {25e6, 50e6, 100e6, 200e6, 400e6}) {
        const RunResult r = RunAt(index, rate, buffer);
        std::printf("  dio input %5.0f M values/s for %.0f s: %s, %.1f M values/s read%s%s\n",
                    rate / 1e6, kSeconds, r.lossless ? "lossless" : "LOST", r.delivered / 1e6,
                    r.lossless ? "" : " - ", r.why);
        if (!r.lossless) break;
        best = rate;
    }
    if (BoardEntry* entry = FindEntry(kId)) ReleaseBoard(*entry);
    DioSim_Reset();
    out.Add("dio_lossless_values_per_s", best, "values/s");
});

} // namespace
