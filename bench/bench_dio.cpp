// Lossless streaming rates: the highest rate at which the simulated board
// streams for a whole trial with no value lost, found by a geometric search
// from 50 M to 3.2 G values/s down to a 6 % step. A rate passes only when
// two trials in a row pass. Searched for digital input with a fresh set-up
// per trial (cold) and with a set-up that has already streamed at the rate
// (warm), and for an 8-channel counter board. The digital input rate is
// read against the pipeline's memory-traffic bound, measured first in the
// same run: the same three streams over the same buffers, unpaced.
#include <windows.h>
#include <process.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/acquisition.h"
#include "acquisition/counter_sampling.h"
#include "acquisition/kind_ops.h"
#include "acquisition/readout.h"
#include "acquisition/ring_copy.h"
#include "bench.h"
#include "bench_panel.h"
#include "boardsim.h"
#include "dio/dio_transfer.h"
#include "drivers/kdio.h"
#include "frame/board_table.h"
#include "os/os.h"
#include "board/registration.h"
#include "acquisition/dio_term.h"

using namespace velkaron;

namespace {

constexpr int16_t kDioId = 0x0D10;
constexpr int16_t kBoundId = 0x0D20;
constexpr int16_t kCntId = 0x0C10;
constexpr uint32_t kRingValues = 1u << 25;      // 128 MiB
constexpr uint32_t kDriverValues = 104857600 / 4; // the DIO driver buffer, 100 MiB
constexpr uint32_t kReadValues = 1u << 20;      // 4 MiB per read at most: stays in cache

double TrialSeconds() { return bench::Quick() ? 2.0 : 5.0; }

struct Outcome {
    bool pass = true;
    std::string why;   // "ring overflow", "driver-buffer lap", "rate not reached", ...
    double after = 0;  // seconds into the trial when it failed
    double when = 0;   // when it failed, on bench::Seconds's clock
    double gapMs = 0;  // the longest time between two of the poller's passes
    double lapMs = 0;  // the time the driver takes to write its whole buffer
    double burst = 0;  // the most the driver wrote between two passes, in laps
};

// Between `from` and `to` (seconds on bench::Seconds's clock), from the
// driver's call log of `count` entries read by `get`: the longest time
// without a pass (between two write-position queries, or from `from` to the
// first, or from the last to `to`), in ms, and the most frames the driver
// reported written between two passes (or before the first).
template <typename Get>
void PassGaps(int32_t count, int32_t op, const Get& get, double from, double to, double* gapMs,
              double* mostFrames) {
    double longest = 0, last = from, most = 0;
    uint64_t lastCount = 0; // the driver's count starts at 0 with its buffer
    for (int32_t i = 0; i < count; ++i) {
        BoardSimCall call;
        if (get(i, &call) != 0 || call.op != op || call.result != 0) continue;
        const double at = bench::TicksToSeconds(call.ticks);
        if (at < from || at > to) continue;
        const uint64_t running = (static_cast<uint64_t>(call.args[2]) << 32) | static_cast<uint32_t>(call.args[1]);
        if (running > lastCount) most = std::max(most, static_cast<double>(running - lastCount));
        lastCount = running;
        longest = std::max(longest, at - last);
        last = at;
    }
    *gapMs = std::max(longest, to - last) * 1e3;
    *mostFrames = most;
}

// A trial lost to a lap: the passes' longest gap from `start` (when the
// driver began to write) to when the reader saw the loss, against the
// driver's lap, and the most the driver wrote between two passes, in laps
// of its buffer of `capacity` frames (over 1 loses frames whatever the
// library copies; with a gap shorter than a lap, the driver wrote in a
// burst).
Outcome WithPassGap(Outcome o, bool counter, double lapSeconds, double start, double capacity) {
    if (o.pass || o.why.find("lap") == std::string::npos) return o;
    double most = 0;
    if (counter)
        PassGaps(CntSim_LogCount(), BSIM_CntGetSamplingWritePointer, CntSim_LogGet, start, o.when, &o.gapMs, &most);
    else
        PassGaps(DioSim_LogCount(), BSIM_DioDmGetWritePointer, DioSim_LogGet, start, o.when, &o.gapMs, &most);
    o.lapMs = lapSeconds * 1e3;
    o.burst = most / capacity;
    return o;
}

// The reader's check of a block of values that must continue the running
// sequence at `expected`: its first and last value and every 4096th. A
// lost stretch shifts every value after it, so it shows at the block's end;
// the copy itself is checked value for value by the native tests.
bool InSequence(const int32_t* v, uint32_t n, uint32_t expected) {
    if (n == 0) return true;
    uint32_t bad = (static_cast<uint32_t>(v[0]) ^ expected) | (static_cast<uint32_t>(v[n - 1]) ^ (expected + n - 1));
    for (uint32_t i = 4096; i < n; i += 4096) bad |= static_cast<uint32_t>(v[i]) ^ (expected + i);
    return bad == 0;
}

// What an overflowed acquisition ran into: its ring filled up (-1), or the
// driver wrote more than its whole buffer between two passes (-2), which
// the library reports as an overflow too, with the ring not full.
int64_t OverflowKind(const BoardEntry& e) {
    return static_cast<uint32_t>(e.ring.fill.load()) >= e.ring.capacity ? -1 : -2;
}

// Reads with `read` (values wanted -> values delivered, or a negative
// OverflowKind) until `end`, checking the sequence; sleeps 1 ms when a
// read brought less than a quarter of the most it may. Counts into `got`.
Outcome ReadUntil(double start, double end, std::vector<int32_t>& buffer, uint32_t& expected, uint64_t& got,
                  const std::function<int64_t(int32_t*, uint32_t)>& read) {
    Outcome o;
    double now;
    while ((now = bench::Seconds()) < end) {
        const int64_t n = read(buffer.data(), kReadValues);
        if (n == -1) return {false, "ring overflow", now - start, now};
        if (n < 0) return {false, "lap reported as overflow", now - start, now};
        if (!InSequence(buffer.data(), static_cast<uint32_t>(n), expected))
            return {false, "driver-buffer lap", now - start, now};
        expected += static_cast<uint32_t>(n);
        got += static_cast<uint64_t>(n);
        if (n < kReadValues / 4) Sleep(1);
    }
    return o;
}

// When the simulated driver began to write after `from` (seconds on
// bench::Seconds's clock), from its call log of `count` entries read by `get`:
// the first position query that found values, less the time those took at
// `rate` (driver units/s); `from` when the log shows no write. A board
// set going just before may begin a little later than it was asked to.
template <typename Get>
double DriverBegan(int32_t count, int32_t op, const Get& get, double from, double rate) {
    for (int32_t i = 0; i < count; ++i) {
        BoardSimCall call;
        if (get(i, &call) != 0 || call.op != op || call.result != 0) continue;
        const double at = bench::TicksToSeconds(call.ticks);
        const uint64_t running = (static_cast<uint64_t>(call.args[2]) << 32) | static_cast<uint32_t>(call.args[1]);
        if (at >= from && running > 0) return std::max(from, at - static_cast<double>(running) / rate);
    }
    return from;
}

Outcome RateReached(Outcome o, uint64_t got, double seconds, double rate) {
    if (o.pass && static_cast<double>(got) < 0.97 * rate * seconds) {
        o.pass = false;
        o.why = "rate not reached";
        o.after = seconds;
    }
    return o;
}

// Digital input through the library. Warm: the trial's window begins after
// the acquisition has already streamed at the rate for one second.
Outcome DioTrial(int index, double rate, bool warm, std::vector<int32_t>& buffer, std::vector<double>& setupMs) {
    BoardEntry& e = g_boards[index];
    const double s0 = bench::Seconds();
    if (DioSamplingInit(e, kRingValues, 1) != Ok) return {false, "set-up failed", 0};
    setupMs.push_back((bench::Seconds() - s0) * 1e3);
    const double driverFrames = static_cast<double>(e.driver.capacity);
    if (StartDioTransfer(e, DirInput) != Ok) {
        DioTerm(e, DioTermInput);
        return {false, "start failed", 0};
    }
    DioSim_LogClear();
    const double live = bench::Seconds();
    DioSim_SetLive(kDioId, DirInput, rate);
    auto read = [&](int32_t* out, uint32_t n) -> int64_t {
        uint32_t count = n;
        const int32_t rc = ReadFrames(e, &count, out, 0);
        return rc != Ok ? OverflowKind(e) : static_cast<int64_t>(count);
    };
    uint32_t expected = 0;
    uint64_t got = 0;
    Outcome o;
    double start = bench::Seconds();
    if (warm) {
        o = ReadUntil(start, start + 1.0, buffer, expected, got, read);
        start = bench::Seconds();
        got = 0;
    }
    if (o.pass) o = ReadUntil(start, start + TrialSeconds(), buffer, expected, got, read);
    // The rate counts from the driver's first write.
    const double seconds =
        bench::Seconds() - DriverBegan(DioSim_LogCount(), BSIM_DioDmGetWritePointer, DioSim_LogGet, start, rate);
    DioSim_SetLive(kDioId, DirInput, 0);
    StopDioTransfer(e, DirInput);
    DioTerm(e, DioTermInput);
    return WithPassGap(RateReached(o, got, seconds, rate), false, driverFrames / rate, live, driverFrames);
}

// An 8-channel counter board through the library, cold; `rate` in values/s.
Outcome CounterTrial(int index, double rate, std::vector<int32_t>& buffer) {
    BoardEntry& e = g_boards[index];
    if (SamplingInit(e, 8, kRingValues, 1) != Ok) return {false, "set-up failed", 0};
    StartCounterSampling(e);
    const double driverFrames = static_cast<double>(e.driver.capacity);
    const double lap = driverFrames / (rate / 8);
    CntSim_LogClear();
    const double live = bench::Seconds();
    CntSim_SetLive(kCntId, rate / 8);
    auto read = [&](int32_t* out, uint32_t n) -> int64_t {
        uint32_t count = n / 8;
        const int32_t rc = ReadFrames(e, &count, out, 0);
        return rc != Ok ? OverflowKind(e) : static_cast<int64_t>(count) * 8;
    };
    uint32_t expected = 0;
    uint64_t got = 0;
    const double start = bench::Seconds();
    Outcome o = ReadUntil(start, start + TrialSeconds(), buffer, expected, got, read);
    const double seconds = bench::Seconds() - DriverBegan(CntSim_LogCount(), BSIM_CntGetSamplingWritePointer,
                                                      CntSim_LogGet, start, rate / 8);
    CntSim_SetLive(kCntId, 0);
    StopCounterSampling(e);
    SamplingTerm(e);
    return WithPassGap(RateReached(o, got, seconds, rate), true, lap, live, driverFrames);
}

// The memory-traffic bound of the digital input pipeline: its three
// streams over the same buffers, unpaced, each on its own thread at full
// speed as in the library (the simulated driver writing 4 MiB at a time
// into its 100 MiB buffer, a mover copying what is new into the 128 MiB
// ring with the library's ring copy, the reader taking at most 4 MiB at a
// time with the readout's copy and checking the sequence), each waiting
// only for the stream before it, or for room, never sleeping. Values per
// second through the reader. No library pacing, lock or driver query: the
// library cannot move the data faster than this on the same machine.
struct Bound {
    static constexpr uint32_t kChunk = 1u << 20; // values the driver writes at a time
    uint32_t* ring = nullptr;
    uint32_t* driver = nullptr;
    std::atomic<uint64_t> written{0}, moved{0}, taken{0}; // values, running
    std::atomic<bool> run{true};

    static unsigned __stdcall Writer(void* arg) {
        Bound& b = *static_cast<Bound*>(arg);
        while (b.run.load(std::memory_order_acquire)) {
            const uint64_t w = b.written.load(std::memory_order_relaxed);
            // Never a lap ahead of the mover.
            if (w + kChunk - b.moved.load(std::memory_order_acquire) > kDriverValues) {
                SwitchToThread();
                continue;
            }
            const uint32_t n = DioSim_Advance(kBoundId, 1, kChunk);
            b.written.store(w + n, std::memory_order_release);
        }
        return 0;
    }
    static unsigned __stdcall Mover(void* arg) {
        Bound& b = *static_cast<Bound*>(arg);
        while (b.run.load(std::memory_order_acquire)) {
            const uint64_t m = b.moved.load(std::memory_order_relaxed);
            uint64_t n = b.written.load(std::memory_order_acquire) - m;
            const uint64_t room = kRingValues - (m - b.taken.load(std::memory_order_acquire));
            n = std::min(n, room);
            if (n == 0) {
                SwitchToThread();
                continue;
            }
            for (uint64_t left = n, at = m; left > 0;) {
                const uint32_t d = static_cast<uint32_t>(at % kDriverValues);
                const uint32_t r = static_cast<uint32_t>(at % kRingValues);
                const uint64_t k = std::min<uint64_t>({left, kDriverValues - d, kRingValues - r});
                CopyRun(b.ring + r, b.driver + d, static_cast<size_t>(k), kRingValues);
                at += k;
                left -= k;
            }
            b.moved.store(m + n, std::memory_order_release);
        }
        return 0;
    }
};

// The simulated driver's write speed into its 100 MiB buffer, GB/s: the
// first lap into pages never touched (each write maps its page first, as
// after a set-up that left them to the driver), then a second lap into the
// same pages.
void SimWriteFigures(bench::Results& out) {
    auto* driver = static_cast<uint32_t*>(AllocZeroed(kDriverValues * 4ull));
    if (!driver || ::DioDmSetBuffer(kBoundId, 1, driver, kDriverValues, 1) != 0 ||
        ::DioDmTransferStart(kBoundId, 1) != 0) {
        std::printf("  driver write speed not measured\n");
        FreeStorage(driver);
        return;
    }
    double gbps[2];
    for (double& g : gbps) {
        const double t0 = bench::Seconds();
        for (uint32_t done = 0; done < kDriverValues;) done += DioSim_Advance(kBoundId, 1, 1u << 20);
        g = kDriverValues * 4.0 / (bench::Seconds() - t0) / 1e9;
    }
    ::DioDmTransferStop(kBoundId, 1);
    FreeStorage(driver);
    out.Add("sim_write_gbps_fresh", gbps[0], "GB/s");
    out.Add("sim_write_gbps_warm", gbps[1], "GB/s");
}

// Values per second through the bound's reader over `seconds`, or 0 with
// the reason in *why.
double BoundRate(double seconds, std::vector<int32_t>& buffer, std::string* why) {
    Bound b;
    b.driver = static_cast<uint32_t*>(AllocZeroed(kDriverValues * 4ull));
    b.ring = static_cast<uint32_t*>(AllocZeroed(kRingValues * 4ull));
    double rate = 0;
    if (b.driver && b.ring && ::DioDmSetBuffer(kBoundId, 1, b.driver, kDriverValues, 1) == 0 &&
        ::DioDmTransferStart(kBoundId, 1) == 0) {
        HANDLE writer = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Bound::Writer, &b, 0, nullptr));
        HANDLE mover = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Bound::Mover, &b, 0, nullptr));
        uint32_t expected = 0;
        uint64_t got = 0;
        double start = 0;
        // The first lap of both buffers faults their pages in; the window
        // starts after it.
        const double warm = bench::Seconds();
        for (;;) {
            const uint64_t t = b.taken.load(std::memory_order_relaxed);
            const uint64_t avail = b.moved.load(std::memory_order_acquire) - t;
            const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(avail, kReadValues));
            if (k == 0) {
                SwitchToThread();
                continue;
            }
            const uint32_t r = static_cast<uint32_t>(t % kRingValues);
            const uint32_t first = std::min(k, kRingValues - r);
            CopyRun(buffer.data(), b.ring + r, first);
            CopyRun(buffer.data() + first, b.ring, k - first);
            if (!InSequence(buffer.data(), k, expected)) {
                *why = "sequence broken";
                break;
            }
            expected += k;
            b.taken.store(t + k, std::memory_order_release);
            const double now = bench::Seconds();
            if (start == 0) {
                if (t + k >= kRingValues + kDriverValues || now - warm > seconds) start = now, got = 0;
            } else {
                got += k;
                if (now - start >= seconds) {
                    rate = static_cast<double>(got) / (now - start);
                    break;
                }
            }
        }
        b.run.store(false, std::memory_order_release);
        WaitForSingleObject(writer, INFINITE);
        WaitForSingleObject(mover, INFINITE);
        CloseHandle(writer);
        CloseHandle(mover);
        ::DioDmTransferStop(kBoundId, 1);
    } else {
        *why = "buffers not available";
    }
    FreeStorage(b.driver);
    FreeStorage(b.ring);
    return rate;
}

struct Found {
    double rate = 0;
    Outcome fail; // the failed trial at the lowest rate that failed
};

Found Search(const char* name, const std::function<Outcome(double)>& trial) {
    const double kLow = 50e6, kHigh = 3.2e9, kStep = bench::Quick() ? 1.15 : 1.06;
    const int trials = bench::Quick() ? 1 : 2;
    Found found;
    auto passes = [&](double rate) {
        for (int t = 0; t < trials; ++t) {
            const Outcome o = trial(rate);
            char line[200];
            if (o.pass)
                std::snprintf(line, sizeof line, "  %-10s %7.1f M/s trial %d: lossless\n", name, rate / 1e6,
                              t + 1);
            else
                std::snprintf(line, sizeof line, "  %-10s %7.1f M/s trial %d: LOST at %.2f s, %s\n", name,
                              rate / 1e6, t + 1, o.after, o.why.c_str());
            std::fputs(line, stdout);
            if (!o.pass) {
                found.fail = o;
                return false;
            }
        }
        return true;
    };
    if (!passes(kLow)) return found;
    double lo = kLow, hi = kHigh;
    while (hi / lo > kStep) {
        const double mid = std::sqrt(lo * hi);
        if (passes(mid))
            lo = mid;
        else
            hi = mid;
    }
    found.rate = lo;
    return found;
}

void Report(bench::Results& out, const std::string& prefix, const char* key, const Found& f, const char* unit,
            double scale, bench::Target target = bench::Target{}) {
    out.Add(key, f.rate / scale, unit, target);
    out.Note(prefix + "fail_reason", f.fail.why.empty() ? "none below 3.2 G" : f.fail.why);
    out.Add(prefix + "fail_after_s", f.fail.after, "s");
    // What bounds the rate when a lap lost it: a pass came later than the
    // driver takes to fill its buffer once.
    if (f.fail.lapMs > 0) {
        out.Add(prefix + "fail_pass_gap_ms", f.fail.gapMs, "ms");
        out.Add(prefix + "fail_lap_ms", f.fail.lapMs, "ms");
        out.Add(prefix + "fail_burst_laps", f.fail.burst, "laps");
    }
}

const bench::Registrar kDio(50, "lossless", [](bench::Results& out) {
    std::vector<int32_t> buffer(kReadValues);
    DioSim_Reset();
    CntSim_Reset();

    // The bound first: the pipeline's memory traffic without the library.
    std::string why;
    const double bound = BoundRate(bench::Quick() ? 1.0 : 3.0, buffer, &why);
    if (bound <= 0) std::printf("  bound not measured: %s\n", why.c_str());
    out.Add("pipeline_bound_values_per_s", bound, "values/s");
    SimWriteFigures(out);

    int32_t window = 0;
    if (RegisterBoard(kDioId, KindDio, &window, 16, 63, 16, 60, 16) != Ok) {
        std::printf("  dio: board registration failed\n");
        return;
    }
    const int dio = FindBoard(kDioId);
    std::vector<double> setupMs;
    const Found cold = Search("dio cold", [&](double rate) { return DioTrial(dio, rate, false, buffer, setupMs); });
    Report(out, "dio_", "dio_lossless_cold_values_per_s", cold, "values/s", 1);
    out.Add("dio_setup_ms", bench::Median(setupMs), "ms");
    const Found warm = Search("dio warm", [&](double rate) { return DioTrial(dio, rate, true, buffer, setupMs); });
    Report(out, "dio_warm_", "dio_lossless_warm_values_per_s", warm, "values/s", 1);
    if (BoardEntry* gone = FindEntry(kDioId)) ReleaseBoard(*gone);

    if (RegisterBoard(kCntId, KindCounter, &window, 16, 57, 16, 56, 16) == Ok) {
        const int cnt = FindBoard(kCntId);
        const Found c = Search("counter x8", [&](double rate) { return CounterTrial(cnt, rate, buffer); });
        Report(out, "counter8_", "counter8_lossless_frames_per_s", c, "frames/s", 8, bench::AtLeast(100e6));
        // The same search while a client streams 32 MB/s from a panel.
        if (const auto panel = bench::StartPanelStream(1e6)) {
            const Found p = Search("counter x8 + panel", [&](double rate) { return CounterTrial(cnt, rate, buffer); });
            out.Add("counter8_lossless_with_panel_frames_per_s", p.rate / 8, "frames/s");
            out.Add("counter8_lossless_with_panel_vs_without", c.rate > 0 ? p.rate / c.rate : 0, "x",
                    bench::AtLeast(0.95));
        }
        if (BoardEntry* gone = FindEntry(kCntId)) ReleaseBoard(*gone);
    }
    DioSim_Reset();
    CntSim_Reset();

    const double w = out.Get("dio_lossless_warm_values_per_s", 0);
    const double c = out.Get("dio_lossless_cold_values_per_s", 0);
    out.Add("dio_cold_vs_warm", w > 0 ? c / w : 0, "x", bench::AtLeast(0.9));
    out.Add("dio_cold_vs_bound", bound > 0 ? c / bound : 0, "x", bench::AtLeast(0.7));
});

} // namespace
