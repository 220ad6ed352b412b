// Set-up figures and what boards cost as their number grows. The set-up of
// a counter and of a digital input acquisition at the sizes a host starts
// with (the driver buffers of the ladders' first steps, 60 and 100 MiB, and
// the rings of the README's counter example and the demo's digital input:
// 64 Ki frames of 3 channels, 1 Mi values), a host's short acquisitions
// (set-up, start, 100 ms of sampling, stop, read, teardown) in a loop, and
// per board: registration, set-up and the CPU of started but idle boards at
// 16, 64 and 255 boards.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/acquisition.h"
#include "acquisition/counter_sampling.h"
#include "acquisition/kind_ops.h"
#include "acquisition/readout.h"
#include "bench.h"
#include "board/registration.h"
#include "boardsim.h"
#include "frame/board_table.h"

using namespace velkaron;

namespace {

constexpr int16_t kChannels = 3;
constexpr uint32_t kCounterRingValues = 65536u * kChannels;
constexpr uint32_t kDioRingFrames = 1u << 20;
constexpr int16_t kFirstId = 0x2000;

int32_t Register(int16_t id, int16_t kind) {
    int32_t window = 0;
    return kind == KindCounter ? RegisterBoard(id, kind, &window, 16, 57, 16, 56, 16)
                               : RegisterBoard(id, kind, &window, 16, 63, 16, 60, 16);
}

void Release(int16_t id) {
    if (BoardEntry* e = FindEntry(id)) ReleaseBoard(*e);
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
    auto secs = [](FILETIME f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    return secs(kernel) + secs(user);
}

// Median milliseconds of `trials` set-ups of one kind at the default sizes,
// each torn down again (its teardown's median in *teardownMs).
double SetUpMs(int16_t kind, int trials, double* teardownMs) {
    const int16_t id = kind == KindCounter ? kFirstId : kFirstId + 1;
    if (Register(id, kind) != Ok) return -1;
    BoardEntry& e = *FindEntry(id);
    std::vector<double> up, down;
    for (int t = 0; t < trials; ++t) {
        const double t0 = bench::Seconds();
        const int32_t rc = kind == KindCounter ? SamplingInit(e, kChannels, kCounterRingValues, 1)
                                               : DioSamplingInit(e, kDioRingFrames, 1);
        const double t1 = bench::Seconds();
        if (rc != Ok) {
            std::printf("  set-up failed (%d)\n", rc);
            break;
        }
        EndAcquisition(e);
        up.push_back((t1 - t0) * 1e3);
        down.push_back((bench::Seconds() - t1) * 1e3);
    }
    Release(id);
    *teardownMs = bench::Median(down);
    return up.empty() ? -1 : bench::Median(up);
}

// The short acquisition a host repeats: counter set-up at the default
// sizes, start, 100 ms at 500 k frames/s, stop, one read, teardown. Cycles
// per second over `seconds`; 10 at most.
double ShortAcquisitionsPerSecond(double seconds, std::vector<double>& overheadMs) {
    const int16_t id = kFirstId + 2;
    if (Register(id, KindCounter) != Ok) return -1;
    BoardEntry& e = *FindEntry(id);
    std::vector<int32_t> values(kCounterRingValues);
    int cycles = 0;
    const double start = bench::Seconds();
    while (bench::Seconds() - start < seconds) {
        const double c0 = bench::Seconds();
        if (SamplingInit(e, kChannels, kCounterRingValues, 1) != Ok) break;
        StartCounterSampling(e);
        CntSim_SetLive(id, 5e5);
        Sleep(100);
        CntSim_SetLive(id, 0);
        StopCounterSampling(e);
        uint32_t count = kCounterRingValues / kChannels;
        ReadFrames(e, &count, values.data(), 0);
        SamplingTerm(e);
        overheadMs.push_back((bench::Seconds() - c0) * 1e3 - 100.0);
        ++cycles;
    }
    const double elapsed = bench::Seconds() - start;
    Release(id);
    return cycles / elapsed;
}

const bench::Registrar kSetup(45, "set-up", [](bench::Results& out) {
    CntSim_Reset();
    DioSim_Reset();
    const int trials = bench::Quick() ? 5 : 15;
    double down = 0;
    out.Add("setup_ms_counter_default", SetUpMs(KindCounter, trials, &down), "ms", bench::AtMost(15));
    out.Add("teardown_ms_counter_default", down, "ms");
    out.Add("setup_ms_dio_default", SetUpMs(KindDio, trials, &down), "ms", bench::AtMost(15));
    out.Add("teardown_ms_dio_default", down, "ms");
    std::vector<double> overhead;
    const double rate = ShortAcquisitionsPerSecond(bench::Quick() ? 3.0 : 10.0, overhead);
    out.Add("short_acquisitions_per_s", rate, "1/s", bench::AtLeast(8));
    // What bounds it: a cycle is 100 ms of sampling and this much more.
    out.Add("short_acquisition_extra_ms", bench::Median(overhead), "ms");
    CntSim_Reset();
    DioSim_Reset();
});

// Per board, at 16, 64 and 255 counter boards: registration, set-up at the
// default sizes, and (at 16 and 64) the process's CPU while every board is
// set up and started and its driver writes nothing.
const bench::Registrar kBoards(60, "boards", [](bench::Results& out) {
    CntSim_Reset();
    const double idleWindow = bench::Quick() ? 3.0 : 10.0;
    for (int boards : {16, 64, 255}) {
        const std::string n = std::to_string(boards);
        int registered = 0;
        const double r0 = bench::Seconds();
        while (registered < boards && Register(static_cast<int16_t>(kFirstId + 16 + registered), KindCounter) == Ok)
            ++registered;
        const double r1 = bench::Seconds();
        int setUp = 0;
        while (setUp < registered &&
               SamplingInit(*FindEntry(static_cast<int16_t>(kFirstId + 16 + setUp)), kChannels,
                            kCounterRingValues, 1) == Ok)
            ++setUp;
        const double r2 = bench::Seconds();
        if (registered < boards || setUp < boards)
            std::printf("  %d boards: %d registered, %d set up\n", boards, registered, setUp);
        if (registered > 0) out.Add("register_ms_per_board_" + n, (r1 - r0) * 1e3 / registered, "ms");
        if (setUp > 0) out.Add("setup_ms_per_board_" + n, (r2 - r1) * 1e3 / setUp, "ms");
        if (boards <= 64 && setUp == boards) {
            for (int i = 0; i < setUp; ++i) StartCounterSampling(*FindEntry(static_cast<int16_t>(kFirstId + 16 + i)));
            // Past the first passes, which fault their stacks and code in.
            Sleep(200);
            const double c0 = ProcessCpuSeconds(), t0 = bench::Seconds();
            Sleep(static_cast<DWORD>(idleWindow * 1000));
            const double cpu = ProcessCpuSeconds() - c0, wall = bench::Seconds() - t0;
            out.Add("idle_cpu_pct_per_board_" + n, cpu / wall * 100.0 / boards, "%");
        }
        for (int i = 0; i < registered; ++i) {
            BoardEntry& e = *FindEntry(static_cast<int16_t>(kFirstId + 16 + i));
            if (i < setUp) {
                StopCounterSampling(e);
                SamplingTerm(e);
            }
            ReleaseBoard(e);
        }
    }
    CntSim_Reset();
});

} // namespace
