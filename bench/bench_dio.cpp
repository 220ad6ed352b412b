// Lossless streaming rates: the highest rate at which the simulated board
// streams for a whole trial with no value lost, found by a geometric search
// from 50 M to 3.2 G values/s down to a 6 % step. A rate passes only when
// two trials in a row pass. Searched for digital input with a fresh set-up
// per trial (cold) and with a set-up that has already streamed at the rate
// (warm), for an 8-channel counter board, and for an idealised pipeline
// without the library (the simulated driver, the same buffer sizes, a
// mover thread sleeping 10 ms, the same reader), whose rate is the ceiling
// the library's figures are read against.
#include <windows.h>
#include <process.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/acquisition.h"
#include "acquisition/counter_sampling.h"
#include "acquisition/kind_ops.h"
#include "acquisition/readout.h"
#include "bench.h"
#include "boardsim.h"
#include "acquisition/acquisition.h"
#include "acquisition/counter_sampling.h"
#include "dio/dio_transfer.h"
#include "drivers/kdio.h"
#include "frame/board_table.h"
#include "board/registration.h"
#include "acquisition/dio_term.h"

using namespace velkaron;

namespace {

constexpr int16_t kDioId = 0x0D10;
constexpr int16_t kCeilingId = 0x0D20;
constexpr int16_t kCntId = 0x0C10;
constexpr uint32_t kRingValues = 1u << 25;      // 128 MiB
constexpr uint32_t kDriverValues = 104857600 / 4; // the DIO driver buffer, 100 MiB
constexpr uint32_t kReadValues = 1u << 20;      // 4 MiB per read at most: stays in cache

double TrialSeconds() { return bench::Quick() ? 2.0 : 5.0; }

struct Outcome {
    bool pass = true;
    std::string why;   // "ring overflow", "driver-buffer lap", "rate not reached", ...
    double after = 0;  // seconds into the trial when it failed
};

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
    while ((now = bench::Now()) < end) {
        const int64_t n = read(buffer.data(), kReadValues);
        if (n == -1) return {false, "ring overflow", now - start};
        if (n < 0) return {false, "driver-buffer lap (reported as overflow)", now - start};
        if (!InSequence(buffer.data(), static_cast<uint32_t>(n), expected))
            return {false, "driver-buffer lap", now - start};
        expected += static_cast<uint32_t>(n);
        got += static_cast<uint64_t>(n);
        if (n < kReadValues / 4) Sleep(1);
    }
    return o;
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
    const double s0 = bench::Now();
    if (DioSamplingInit(e, kRingValues, 1) != Ok) return {false, "set-up failed", 0};
    setupMs.push_back((bench::Now() - s0) * 1e3);
    if (StartDioTransfer(e, DirInput) != Ok) {
        DioTerm(e, DioTermInput);
        return {false, "start failed", 0};
    }
    DioSim_SetLive(kDioId, DirInput, rate);
    auto read = [&](int32_t* out, uint32_t n) -> int64_t {
        uint32_t count = n;
        const int32_t rc = ReadFrames(e, &count, out, 0);
        return rc != Ok ? OverflowKind(e) : static_cast<int64_t>(count);
    };
    uint32_t expected = 0;
    uint64_t got = 0;
    Outcome o;
    double start = bench::Now();
    if (warm) {
        o = ReadUntil(start, start + 1.0, buffer, expected, got, read);
        start = bench::Now();
        got = 0;
    }
    if (o.pass) o = ReadUntil(start, start + TrialSeconds(), buffer, expected, got, read);
    const double seconds = bench::Now() - start;
    DioSim_SetLive(kDioId, DirInput, 0);
    StopDioTransfer(e, DirInput);
    DioTerm(e, DioTermInput);
    return RateReached(o, got, seconds, rate);
}

// An 8-channel counter board through the library, cold; `rate` in values/s.
Outcome CounterTrial(int index, double rate, std::vector<int32_t>& buffer) {
    BoardEntry& e = g_boards[index];
    if (SamplingInit(e, 8, kRingValues, 1) != Ok) return {false, "set-up failed", 0};
    StartCounterSampling(e);
    CntSim_SetLive(kCntId, rate / 8);
    auto read = [&](int32_t* out, uint32_t n) -> int64_t {
        uint32_t count = n / 8;
        const int32_t rc = ReadFrames(e, &count, out, 0);
        return rc != Ok ? OverflowKind(e) : static_cast<int64_t>(count) * 8;
    };
    uint32_t expected = 0;
    uint64_t got = 0;
    const double start = bench::Now();
    Outcome o = ReadUntil(start, start + TrialSeconds(), buffer, expected, got, read);
    const double seconds = bench::Now() - start;
    CntSim_SetLive(kCntId, 0);
    StopCounterSampling(e);
    SamplingTerm(e);
    return RateReached(o, got, seconds, rate);
}

// The idealised pipeline: the simulated driver fills a 100 MiB buffer, a
// mover thread copies what is new into a 128 MiB ring with memcpy and
// sleeps 10 ms, and the reader takes from the ring. No library code.
struct Pipeline {
    uint32_t* driver = nullptr;
    uint32_t* ring = nullptr;
    std::atomic<uint64_t> written{0}, taken{0};
    std::atomic<bool> run{true}, overflow{false}, lapped{false};

    static unsigned __stdcall Mover(void* arg) {
        Pipeline& p = *static_cast<Pipeline*>(arg);
        uint64_t seen = 0; // values the driver had transferred at the last pass
        uint32_t last = 0;
        while (p.run.load(std::memory_order_acquire)) {
            uint32_t wp = 0, count = 0, carry = 0;
            ::DioDmGetWritePointer(kCeilingId, 1, &wp, &count, &carry);
            const uint64_t total = (static_cast<uint64_t>(carry) << 32) | count;
            if (total - seen > kDriverValues) p.lapped.store(true);
            uint64_t n = total - seen;
            const uint64_t w = p.written.load(std::memory_order_relaxed);
            if (w + n - p.taken.load(std::memory_order_acquire) > kRingValues) {
                p.overflow.store(true);
                n = 0;
            }
            for (uint64_t left = n, at = w; left > 0;) {
                const uint32_t r = static_cast<uint32_t>(at % kRingValues);
                uint64_t k = left;
                k = std::min<uint64_t>(k, kDriverValues - last);
                k = std::min<uint64_t>(k, kRingValues - r);
                std::memcpy(p.ring + r, p.driver + last, k * 4);
                last = static_cast<uint32_t>((last + k) % kDriverValues);
                at += k;
                left -= k;
            }
            seen = total;
            p.written.store(w + n, std::memory_order_release);
            Sleep(10);
        }
        return 0;
    }
};

Outcome CeilingTrial(Pipeline& p, double rate, std::vector<int32_t>& buffer) {
    p.written = 0;
    p.taken = 0;
    p.run = true;
    p.overflow = false;
    p.lapped = false;
    ::DioDmSetBuffer(kCeilingId, 1, p.driver, kDriverValues, 1);
    ::DioDmTransferStart(kCeilingId, 1);
    HANDLE mover = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Pipeline::Mover, &p, 0, nullptr));
    DioSim_SetLive(kCeilingId, 1, rate);
    auto read = [&](int32_t* out, uint32_t n) -> int64_t {
        if (p.overflow.load()) return -1;
        const uint64_t t = p.taken.load(std::memory_order_relaxed);
        const uint64_t avail = p.written.load(std::memory_order_acquire) - t;
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(avail, n));
        const uint32_t r = static_cast<uint32_t>(t % kRingValues);
        const uint32_t first = std::min(k, kRingValues - r);
        std::memcpy(out, p.ring + r, first * 4ull);
        std::memcpy(out + first, p.ring, (k - first) * 4ull);
        p.taken.store(t + k, std::memory_order_release);
        return k;
    };
    uint32_t expected = 0;
    uint64_t got = 0;
    const double start = bench::Now();
    Outcome o = ReadUntil(start, start + TrialSeconds(), buffer, expected, got, read);
    const double seconds = bench::Now() - start;
    DioSim_SetLive(kCeilingId, 1, 0);
    p.run = false;
    WaitForSingleObject(mover, INFINITE);
    CloseHandle(mover);
    ::DioDmTransferStop(kCeilingId, 1);
    if (o.pass && p.lapped.load()) o = {false, "driver-buffer lap", seconds};
    return RateReached(o, got, seconds, rate);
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
                std::snprintf(line, sizeof line, "  %s %7.1f M values/s trial %d: lossless\n", name, rate / 1e6, t + 1);
            else
                std::snprintf(line, sizeof line, "  %s %7.1f M values/s trial %d: LOST - %s after %.3f s\n", name,
                              rate / 1e6, t + 1, o.why.c_str(), o.after);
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
}

const bench::Registrar kDio(50, "lossless", [](bench::Results& out) {
    std::vector<int32_t> buffer(kReadValues);
    DioSim_Reset();
    CntSim_Reset();

    // The idealised pipeline first, with its own touched buffers.
    Pipeline p;
    p.driver = static_cast<uint32_t*>(VirtualAlloc(nullptr, kDriverValues * 4ull, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    p.ring = static_cast<uint32_t*>(VirtualAlloc(nullptr, kRingValues * 4ull, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (p.driver && p.ring) {
        std::memset(p.driver, 0, kDriverValues * 4ull);
        std::memset(p.ring, 0, kRingValues * 4ull);
        const Found f = Search("pipeline", [&](double rate) { return CeilingTrial(p, rate, buffer); });
        Report(out, "pipeline_", "pipeline_ceiling_values_per_s", f, "values/s", 1);
    }
    if (p.driver) VirtualFree(p.driver, 0, MEM_RELEASE);
    if (p.ring) VirtualFree(p.ring, 0, MEM_RELEASE);

    int32_t window = 0;
    if (RegisterBoard(kDioId, KindDio, &window, 16, 63, 16, 60, 16) != Ok) {
        std::printf("  dio: board registration failed\n");
        return;
    }
    const int dio = FindBoard(kDioId);
    std::vector<double> setupMs;
    const Found cold = Search("dio cold", [&](double rate) { return DioTrial(dio, rate, false, buffer, setupMs); });
    Report(out, "dio_", "dio_lossless_cold_values_per_s", cold, "values/s", 1);
    out.Add("dio_setup_ms", bench::Median(setupMs), "ms (228 MiB)");
    const Found warm = Search("dio warm", [&](double rate) { return DioTrial(dio, rate, true, buffer, setupMs); });
    Report(out, "dio_warm_", "dio_lossless_warm_values_per_s", warm, "values/s", 1);
    if (BoardEntry* gone = FindEntry(kDioId)) ReleaseBoard(*gone);

    if (RegisterBoard(kCntId, KindCounter, &window, 16, 57, 16, 56, 16) == Ok) {
        const int cnt = FindBoard(kCntId);
        const Found c = Search("counter x8", [&](double rate) { return CounterTrial(cnt, rate, buffer); });
        Report(out, "counter8_", "counter8_lossless_frames_per_s", c, "frames/s", 8, bench::AtLeast(100e6));
        if (BoardEntry* gone = FindEntry(kCntId)) ReleaseBoard(*gone);
    }
    DioSim_Reset();
    CntSim_Reset();

    const double ceiling = out.Get("pipeline_ceiling_values_per_s", 0);
    const double w = out.Get("dio_lossless_warm_values_per_s", 0);
    const double c = out.Get("dio_lossless_cold_values_per_s", 0);
    out.Add("dio_cold_vs_warm", w > 0 ? c / w : 0, "x", bench::AtLeast(0.9));
    out.Add("dio_cold_vs_ceiling", ceiling > 0 ? c / ceiling : 0, "x", bench::AtLeast(0.9));
});

} // namespace
