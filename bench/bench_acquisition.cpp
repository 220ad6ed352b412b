// Acquisition figures: the ring copy and the readout against memcpy on the
// same buffers, the readout of few frames, the lock kinds, and the poller's
// pass period and idle cost with the simulated counter board.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/acquisition.h"
#include "acquisition/kind_ops.h"
#include "acquisition/readout.h"
#include "acquisition/sample_ring.h"
#include "bench.h"
#include "boardsim.h"
#include "frame/board_table.h"

using namespace velkaron;

namespace {

constexpr size_t kStretchBytes = 4u << 20;

template <typename F>
double BestSeconds(int repeats, F&& f) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = bench::Now();
        f();
        best = std::min(best, bench::Now() - t0);
    }
    return best;
}

// Nanoseconds per call of f, over enough calls to last ~50 ms, best of 5.
template <typename F>
double NsPerCall(F&& f) {
    int calls = 1000;
    for (;;) {
        const double t = BestSeconds(1, [&] { for (int i = 0; i < calls; ++i) f(); });
        if (t > 0.05 || calls > (1 << 26)) break;
        calls *= 4;
    }
    const double t = BestSeconds(5, [&] { for (int i = 0; i < calls; ++i) f(); });
    return t * 1e9 / calls;
}

// memcpy time / f time on the same buffers, each the best of `rounds`
// alternating runs, so load on the machine hits both alike.
template <typename M, typename F>
double RatioToMemcpy(M&& m, F&& f, int rounds = 40) {
    double bestM = 1e30, bestF = 1e30;
    for (int i = 0; i < rounds; ++i) {
        bestM = std::min(bestM, BestSeconds(1, m));
        bestF = std::min(bestF, BestSeconds(1, f));
    }
    return bestM / bestF;
}

struct Fixture {
    std::unique_ptr<BoardEntry> e{new BoardEntry()};
    std::vector<uint32_t> driver, ring;
    std::vector<int32_t> host;
    explicit Fixture(int16_t channels) {
        const uint32_t frames = static_cast<uint32_t>(kStretchBytes / 4 / channels);
        driver.assign(static_cast<size_t>(frames) * channels, 7);
        ring.assign(static_cast<size_t>(frames) * channels, 0);
        host.assign(static_cast<size_t>(frames) * channels, 0);
        e->ring.channels = channels;
        e->driver.capacity = frames;
        e->ring.capacity = frames;
        e->driver.buffer = driver.data();
        e->ring.values = ring.data();
    }
    size_t Bytes() const { return static_cast<size_t>(e->ring.capacity) * e->ring.channels * 4; }
};

void CopyFigures(bench::Results& out) {
    Fixture base(1);
    const double memcpySec = BestSeconds(20, [&] {
        std::memcpy(base.ring.data(), base.driver.data(), base.Bytes());
    });
    out.Add("memcpy_gbps", base.Bytes() / memcpySec / 1e9, "GB/s");

    double minRatio = 1e30;
    for (int16_t channels : {1, 3, 8}) {
        Fixture f(channels);
        // Overwrite mode, the ring's write index mid-way: two runs per copy.
        const double ratio = RatioToMemcpy(
            [&] { std::memcpy(f.ring.data(), f.driver.data(), f.Bytes()); },
            [&] {
                f.e->ring.fill = 0;
                f.e->ring.readIndex = 0;
                f.e->ring.writeIndex = f.e->ring.capacity / 2;
                CopyFrames(*f.e, 0, f.e->driver.capacity);
            });
        minRatio = std::min(minRatio, ratio);
        out.Add("transfer_vs_memcpy_" + std::to_string(channels) + "ch", ratio);
    }
    out.Add("transfer_vs_memcpy_min", minRatio);

    double minRead = 1e30;
    for (int16_t channels : {1, 3, 8}) {
        Fixture f(channels);
        f.e->ring.stopWhenFull = 1;
        const double ratio = RatioToMemcpy(
            [&] { std::memcpy(f.host.data(), f.ring.data(), f.Bytes()); },
            [&] {
                f.e->ring.fill = static_cast<int32_t>(f.e->ring.capacity);
                f.e->ring.readIndex = f.e->ring.capacity / 2;
                f.e->ring.writeIndex = f.e->ring.capacity / 2;
                uint32_t count = f.e->ring.capacity;
                ReadFrames(*f.e, &count, f.host.data(), 1);
            });
        minRead = std::min(minRead, ratio);
    }
    out.Add("readout_vs_memcpy_min", minRead);

    for (uint32_t n : {1u, 64u}) {
        Fixture f(3);
        f.e->ring.stopWhenFull = 1;
        const double ns = NsPerCall([&] {
            f.e->ring.fill = static_cast<int32_t>(n);
            f.e->ring.readIndex = 0;
            f.e->ring.writeIndex = n;
            uint32_t count = n;
            ReadFrames(*f.e, &count, f.host.data(), 0);
        });
        out.Add(n == 1 ? "readout_1_frame_ns" : "readout_64_frames_ns", ns, "ns");
    }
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
    const double t = BestSeconds(3, [&] {
        for (int i = 0; i < calls; ++i) {
            WaitForSingleObject(mutex, INFINITE);
            ReleaseMutex(mutex);
        }
    });
    out.Add("lock_mutex_ns", t * 1e9 / calls, "ns");
    CloseHandle(mutex);
}

double ThreadCpuSeconds(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return -1;
    auto secs = [](FILETIME f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    return secs(kernel) + secs(user);
}

void PollerFigures(bench::Results& out) {
    // A counter board entry set up by hand (no window needed for the poller).
    const int index = kBoardCount - 1;
    const int16_t id = 0x5151;
    BoardEntry& e = g_boards[index];
    e.reg.kind = KindCounter;
    BindBoardId(index, id);
    CntSim_Reset();
    if (SamplingInit(e, 3, 3000, 0) != Ok) {
        std::printf("  poller set-up failed\n");
        UnbindBoardId(index);
        return;
    }

    // Idle: set up, sampling not started; the poller wakes but transfers nothing.
    const double idleSeconds = 3.0;
    const double cpu0 = ThreadCpuSeconds(static_cast<HANDLE>(e.poller.thread));
    const double t0 = bench::Now();
    Sleep(static_cast<DWORD>(idleSeconds * 1000));
    const double cpu1 = ThreadCpuSeconds(static_cast<HANDLE>(e.poller.thread));
    const double wall = bench::Now() - t0;
    out.Add("poll_idle_cpu_pct", cpu0 < 0 ? -1 : (cpu1 - cpu0) / wall * 100.0, "%");

    // Running: every pass asks the driver for its write pointer once. The
    // pass times come from the call log's ticks; a log without ticks is
    // timed by watching it grow.
    CntSim_LogClear();
    StartCounterSampling(e);
    std::vector<int64_t> watched;
    watched.reserve(1024);
    {
        int32_t seen = CntSim_LogCount();
        const double end = bench::Now() + 3.0;
        while (bench::Now() < end) {
            const int32_t n = CntSim_LogCount();
            if (n != seen) {
                LARGE_INTEGER t;
                QueryPerformanceCounter(&t);
                watched.push_back(t.QuadPart);
                seen = n;
            }
            YieldProcessor();
        }
    }
    StopCounterSampling(e);
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    std::vector<int64_t> ticks;
    const int32_t n = CntSim_LogCount();
    for (int32_t i = 0; i < n; ++i) {
        BoardSimCall call;
        if (CntSim_LogGet(i, &call) == 0 && call.op == BSIM_CntGetSamplingWritePointer)
            ticks.push_back(call.ticks);
    }
    const bool logged = ticks.size() > 10 && ticks.back() != 0;
    if (!logged) ticks = watched;
    std::vector<double> periods;
    for (size_t i = 1; i < ticks.size(); ++i)
        periods.push_back(static_cast<double>(ticks[i] - ticks[i - 1]) * 1000.0 / freq.QuadPart);
    SamplingTerm(e);
    UnbindBoardId(index);
    e.reg.kind = 0;
    if (periods.size() < 10) {
        std::printf("  too few poller passes logged (%zu)\n", periods.size());
        return;
    }
    std::sort(periods.begin(), periods.end());
    auto pct = [&](double p) { return periods[static_cast<size_t>(p * (periods.size() - 1))]; };
    out.Add("poll_period_p50_ms", pct(0.5), "ms");
    out.Add("poll_period_p99_ms", pct(0.99), "ms");
    out.Add("poll_period_max_ms", periods.back(), "ms");
}

const bench::Registrar kCopy(30, "acquisition", [](bench::Results& out) {
    CopyFigures(out);
    LockFigures(out);
    PollerFigures(out);
});

} // namespace
