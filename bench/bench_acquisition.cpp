// Acquisition figures with the simulated counter board: the lock kinds, the
// set-up's cost, the poller's CPU idle and under load, its pass period under
// load (from the driver's call log, the main thread asleep), and how late a
// host reading in a loop receives its frames.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "acquisition/acquisition.h"
#include "acquisition/counter_sampling.h"
#include "acquisition/kind_ops.h"
#include "acquisition/readout.h"
#include "bench.h"
#include "boardsim.h"
#include "frame/board_table.h"

using namespace velkaron;

namespace {

constexpr int16_t kId = 0x5151;
constexpr int16_t kChannels = 8;
constexpr uint32_t kRingValues = 16u << 20; // 64 MiB

template <typename F>
double NsPerCall(const F& f) {
    int calls = 1000;
    double t = 0;
    for (;;) {
        const double t0 = bench::Seconds();
        for (int i = 0; i < calls; ++i) f();
        t = bench::Seconds() - t0;
        if (t > 0.05 || calls > (1 << 26)) break;
        calls *= 4;
    }
    std::vector<double> ns;
    for (int r = 0; r < 5; ++r) {
        const double t0 = bench::Seconds();
        for (int i = 0; i < calls; ++i) f();
        ns.push_back((bench::Seconds() - t0) * 1e9 / calls);
    }
    return bench::Median(ns);
}

void LockFigures(bench::Results& out) {
    SRWLOCK srw = SRWLOCK_INIT;
    out.Add("lock_srw_ns", NsPerCall([&] {
                AcquireSRWLockExclusive(&srw);
                ReleaseSRWLockExclusive(&srw);
            }),
            "ns");
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    out.Add("lock_cs_ns", NsPerCall([&] {
                EnterCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }),
            "ns");
    DeleteCriticalSection(&cs);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    const int calls = 2000;
    const double t0 = bench::Seconds();
    for (int i = 0; i < calls; ++i) {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    }
    out.Add("lock_mutex_ns", (bench::Seconds() - t0) * 1e9 / calls, "ns");
    CloseHandle(mutex);
}

double ThreadCpuSeconds(void* thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(static_cast<HANDLE>(thread), &created, &exited, &kernel, &user)) return -1;
    auto secs = [](FILETIME f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    return secs(kernel) + secs(user);
}

// The poller's share of one core over `seconds` of `body` (which runs
// that long), in percent. The thread times advance in 10 ms steps under
// Wine, so the window is long enough for that step to be small.
template <typename F>
double PollerCpuPct(BoardEntry& e, double seconds, const F& body) {
    const double c0 = ThreadCpuSeconds(e.poller.thread);
    const double t0 = bench::Seconds();
    body(t0 + seconds);
    const double c1 = ThreadCpuSeconds(e.poller.thread);
    const double wall = bench::Seconds() - t0;
    return c0 < 0 ? -1 : (c1 - c0) / wall * 100.0;
}

// The times of the poller's passes, in seconds on the scale of Seconds(): one
// write-position query per pass in the driver's call log.
std::vector<double> PassSeconds() {
    std::vector<double> at;
    const int32_t n = CntSim_LogCount();
    for (int32_t i = 0; i < n; ++i) {
        BoardSimCall call;
        if (CntSim_LogGet(i, &call) == 0 && call.op == BSIM_CntGetSamplingWritePointer)
            at.push_back(bench::TicksToSeconds(call.ticks));
    }
    return at;
}

struct Board {
    int index = kBoardCount - 1;
    BoardEntry& e = g_boards[kBoardCount - 1];
    bool ok = false;
    // A counter board entry set up by hand (the poller needs no window).
    Board(int16_t policy, bench::Results* setupFigure) {
        e.reg.kind = KindCounter;
        BindBoardId(index, kId);
        CntSim_Reset();
        const double t0 = bench::Seconds();
        ok = SamplingInit(e, kChannels, kRingValues, policy) == Ok;
        const double ms = (bench::Seconds() - t0) * 1e3;
        if (ok && setupFigure) {
            const double mib = (static_cast<double>(kRingValues) * 4 +
                                static_cast<double>(e.driver.capacity) * kChannels * 4) / (1 << 20);
            setupFigure->Add("setup_ms_per_100mib", ms / mib * 100.0, "ms");
        }
        if (!ok) std::printf("  counter set-up failed\n");
    }
    ~Board() {
        CntSim_SetLive(kId, 0);
        if (ok) {
            StopCounterSampling(e);
            SamplingTerm(e);
        }
        UnbindBoardId(index);
        e.reg.kind = 0;
    }
};

void IdleFigure(bench::Results& out, double window) {
    Board b(0, &out);
    if (!b.ok) return;
    // Set up, sampling not started: the poller wakes but transfers nothing.
    out.Add("poller_cpu_pct_idle", PollerCpuPct(b.e, window, [](double end) {
                while (bench::Seconds() < end) Sleep(100);
            }),
            "%", bench::Below(1));
}

// 1 M frames/s of 8 channels (32 MB/s) into a stop-when-full ring, the host
// reading everything there is in a loop with a 1 ms sleep. Frame f carries
// f * 8 in its first channel, so each read tells which frames it got.
void LatencyFigures(bench::Results& out, double window) {
    Board b(1, nullptr);
    if (!b.ok) return;
    constexpr double kRate = 1e6;
    std::vector<int32_t> buffer(static_cast<size_t>(1u << 20) * kChannels);
    std::vector<double> oldest, newest, readAt;
    oldest.reserve(40000);
    newest.reserve(40000);
    readAt.reserve(40000);
    StartCounterSampling(b.e);
    CntSim_LogClear();
    const double before = bench::Seconds();
    CntSim_SetLive(kId, kRate);
    const double live = (before + bench::Seconds()) / 2;
    bool failed = false;
    const double cpu = PollerCpuPct(b.e, window, [&](double end) {
        while (bench::Seconds() < end && !failed) {
            uint32_t count = 1u << 20;
            failed = ReadFrames(b.e, &count, buffer.data(), 0) != Ok;
            const double back = bench::Seconds();
            if (count > 0) {
                const uint32_t first = static_cast<uint32_t>(buffer[0]) / kChannels;
                const uint32_t last = static_cast<uint32_t>(buffer[static_cast<size_t>(count - 1) * kChannels]) / kChannels;
                oldest.push_back((back - (live + (first + 1.0) / kRate)) * 1e3);
                readAt.push_back(back);
                newest.push_back((back - (live + (last + 1.0) / kRate)) * 1e3);
            }
            Sleep(1);
        }
    });
    if (failed || oldest.size() < 10) {
        std::printf("  latency run failed (%s, %zu reads with frames)\n", failed ? "read refused" : "too few", oldest.size());
        return;
    }
    // What the age is made of: the poller's period (a frame waits up to one
    // pass for its copy) and the host's delay from the pass that copied a
    // read's frames to the read's return.
    std::vector<double> passes = PassSeconds();
    std::vector<double> period, hostDelay;
    for (size_t i = 1; i < passes.size(); ++i) period.push_back((passes[i] - passes[i - 1]) * 1e3);
    for (double at : readAt) {
        auto it = std::upper_bound(passes.begin(), passes.end(), at);
        if (it != passes.begin()) hostDelay.push_back((at - *(it - 1)) * 1e3);
    }
    char line[200];
    std::snprintf(line, sizeof line, "  (bounds: poller period p50 %.2f p99 %.2f ms;\n",
                  bench::Percentile(period, 0.5), bench::Percentile(period, 0.99));
    std::fputs(line, stdout);
    std::snprintf(line, sizeof line, "   pass to read return p50 %.2f p99 %.2f ms)\n",
                  bench::Percentile(hostDelay, 0.5), bench::Percentile(hostDelay, 0.99));
    std::fputs(line, stdout);
    out.Add("poller_cpu_pct_32MBps", cpu, "%");
    out.Add("latency_poll_period_p99_ms", bench::Percentile(period, 0.99), "ms");
    out.Add("latency_pass_to_read_p99_ms", bench::Percentile(hostDelay, 0.99), "ms");
    out.Add("latency_oldest_ms_p50", bench::Percentile(oldest, 0.5), "ms");
    out.Add("latency_oldest_ms_p99", bench::Percentile(oldest, 0.99), "ms", bench::AtMost(12));
    out.Add("latency_oldest_ms_max", oldest.back(), "ms");
    out.Add("latency_newest_ms_p50", bench::Percentile(newest, 0.5), "ms");
}

// 10 M frames/s of 8 channels (320 MB/s) into an overwrite ring, the main
// thread asleep: the poller's CPU, and its pass period from the ticks of
// the driver's call log (one write-position query per pass).
void LoadedFigures(bench::Results& out, double window) {
    Board b(0, nullptr);
    if (!b.ok) return;
    StartCounterSampling(b.e);
    CntSim_LogClear();
    CntSim_SetLive(kId, 1e7);
    const double cpu = PollerCpuPct(b.e, window, [](double end) {
        while (bench::Seconds() < end) Sleep(100);
    });
    CntSim_SetLive(kId, 0);
    const uint64_t written = CntSim_FramesWritten(kId);
    const std::vector<double> passes = PassSeconds();
    std::vector<double> periods;
    for (size_t i = 1; i < passes.size(); ++i) periods.push_back((passes[i] - passes[i - 1]) * 1e3);
    std::printf("  (%.1f M frames written in %.0f s, %zu passes logged)\n", written / 1e6, window, passes.size());
    // What the CPU figure is made of: the CPU of a pass, and the copy speed
    // it implies once the cost of an idle pass is taken off.
    if (!passes.empty()) {
        const double passUs = cpu / 100.0 * window / static_cast<double>(passes.size()) * 1e6;
        const double idleUs = out.Get("poller_cpu_pct_idle", 0) / 100.0 * 0.010 * 1e6;
        const double bytesPerPass = static_cast<double>(written) * kChannels * 4 / static_cast<double>(passes.size());
        char line[200];
        std::snprintf(line, sizeof line, "  (bounds: %.0f us CPU a pass, %.0f of it an idle pass's;\n", passUs,
                      idleUs);
        std::fputs(line, stdout);
        std::snprintf(line, sizeof line, "   %.2f MB copied a pass at %.1f GB/s)\n", bytesPerPass / 1e6,
                      bytesPerPass / ((passUs - idleUs) * 1e-6) / 1e9);
        std::fputs(line, stdout);
        out.Add("poller_us_per_pass_320MBps", passUs, "us");
        out.Add("poller_copy_gbps_320MBps", bytesPerPass / ((passUs - idleUs) * 1e-6) / 1e9, "GB/s");
        // The least this rate can cost: an idle pass's CPU plus the best
        // plain copy of the same pieces (3.2 MB batches from the driver
        // buffer into a cold ring, measured in the copy group of this run).
        const double best = out.Get("transfer_stream_best_gbps_3m2", 0);
        if (best > 0) {
            const double bytesPerSecond = static_cast<double>(written) * kChannels * 4 / window;
            const double least = out.Get("poller_cpu_pct_idle", 0) + bytesPerSecond / (best * 1e9) * 100.0;
            std::snprintf(line, sizeof line, "  (bound: the best plain copy, %.1f GB/s, costs %.2f %% at this rate)\n",
                          best, least);
            std::fputs(line, stdout);
            out.Add("poller_cpu_bound_pct_320MBps", least, "%");
        }
    }
    out.Add("poller_cpu_pct_320MBps", cpu, "%", bench::AtMost(3));
    if (periods.size() < 10) {
        std::printf("  too few poller passes logged\n");
        return;
    }
    out.Add("poll_period_loaded_p50_ms", bench::Percentile(periods, 0.5), "ms", bench::AtMost(11));
    out.Add("poll_period_loaded_p99_ms", bench::Percentile(periods, 0.99), "ms", bench::Below(15));
    out.Add("poll_period_loaded_max_ms", periods.back(), "ms");
}

const bench::Registrar kAcquisition(30, "acquisition", [](bench::Results& out) {
    const double window = bench::Quick() ? 5.0 : 30.0;
    LockFigures(out);
    IdleFigure(out, window);
    LatencyFigures(out, window);
    LoadedFigures(out, window);
});

} // namespace
