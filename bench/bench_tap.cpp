// What the driver tap costs: digital input streamed at 100 M values/s by the
// simulated driver, moved every 10 ms into a ring the way the library's
// poller moves it (write-position query, then a copy of what is new), once
// straight from the driver and once through the tap in front of a copy of
// the same driver, recording to a file. Trials alternate in one run; the
// figure is the extra CPU time of the whole process with the tap, as a
// share of one core.
#include <windows.h>
#include <process.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "boardsim.h"
#include "drivers/kdio.h"
#include "find_export.h"

namespace {

constexpr int16_t kId = 0x0D30;
constexpr double kRate = 100e6;
constexpr uint32_t kDriverValues = 104857600 / 4;
constexpr uint32_t kRingValues = 1u << 25;

// The operations as their headers declare them.
struct Driver {
    decltype(&::DioDmSetBuffer) setBuffer;
    decltype(&::DioDmTransferStart) start;
    decltype(&::DioDmTransferStop) stop;
    decltype(&::DioDmGetWritePointer) position;
    decltype(&::DioSim_SetLive) setLive;
    decltype(&::DioSim_SetWave) setWave;
};

double ProcessCpu() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto s = [](const FILETIME& f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    return s(k) + s(u);
}

struct Mover {
    const Driver* d;
    uint32_t* driver;
    uint32_t* ring;
    std::atomic<bool> run{true};
    std::atomic<bool> lapped{false};
    uint64_t moved = 0;

    static unsigned __stdcall Main(void* arg) {
        Mover& m = *static_cast<Mover*>(arg);
        uint64_t seen = 0;
        uint32_t last = 0, at = 0;
        while (m.run.load(std::memory_order_acquire)) {
            uint32_t wp = 0, count = 0, carry = 0;
            if (m.d->position(kId, 1, &wp, &count, &carry) == 0) {
                const uint64_t total = (static_cast<uint64_t>(carry) << 32) | count;
                if (total - seen > kDriverValues) m.lapped.store(true);
                for (uint64_t left = total - seen; left > 0;) {
                    uint64_t k = std::min<uint64_t>(left, kDriverValues - last);
                    k = std::min<uint64_t>(k, kRingValues - at);
                    std::memcpy(m.ring + at, m.driver + last, k * 4);
                    last = static_cast<uint32_t>((last + k) % kDriverValues);
                    at = static_cast<uint32_t>((at + k) % kRingValues);
                    left -= k;
                }
                m.moved += total - seen;
                seen = total;
            }
            Sleep(10);
        }
        return 0;
    }
};

// One trial: process CPU seconds per wall second while streaming.
double Trial(const Driver& d, uint32_t* driver, uint32_t* ring, double seconds, bool& lapped) {
    d.setBuffer(kId, 1, driver, kDriverValues, 1);
    d.start(kId, 1);
    Mover m;
    m.d = &d;
    m.driver = driver;
    m.ring = ring;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Mover::Main, &m, 0, nullptr));
    d.setLive(kId, 1, kRate);
    Sleep(300); // past the first laps of page faults
    const double c0 = ProcessCpu(), t0 = bench::Seconds();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const double c1 = ProcessCpu(), t1 = bench::Seconds();
    d.setLive(kId, 1, 0);
    m.run = false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    d.stop(kId, 1);
    lapped = lapped || m.lapped.load();
    return (c1 - c0) / (t1 - t0);
}

const bench::Registrar kTap(60, "tap", [](bench::Results& out) {
    // The tap's installation: the tap DLL, a copy of the simulated driver as
    // the real one beside it, and its recording, in a folder of their own.
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring bin(exe, n);
    bin = bin.substr(0, bin.find_last_of(L"\\/") + 1);
    const std::wstring dir = bin + L"tap-bench\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    const bool copied = CopyFileW((bin + L"tap\\KDIO.DLL").c_str(), (dir + L"KDIO.DLL").c_str(), FALSE) &&
                        CopyFileW((bin + L"KDIO.DLL").c_str(), (dir + L"KDIO_real.dll").c_str(), FALSE);
    const std::wstring recording = dir + L"bench.vtap";
    SetEnvironmentVariableW(L"VELKARON_TAP_FILE", recording.c_str());
    HMODULE tap = copied ? LoadLibraryW((dir + L"KDIO.DLL").c_str()) : nullptr;
    HMODULE real = copied ? LoadLibraryW((dir + L"KDIO_real.dll").c_str()) : nullptr;
    Driver direct{DioDmSetBuffer, DioDmTransferStart, DioDmTransferStop, DioDmGetWritePointer, DioSim_SetLive,
                  DioSim_SetWave};
    const Driver tapped{VELKARON_FIND_EXPORT(tap, DioDmSetBuffer), VELKARON_FIND_EXPORT(tap, DioDmTransferStart),
                        VELKARON_FIND_EXPORT(tap, DioDmTransferStop), VELKARON_FIND_EXPORT(tap, DioDmGetWritePointer),
                        VELKARON_FIND_EXPORT(real, DioSim_SetLive), VELKARON_FIND_EXPORT(real, DioSim_SetWave)};
    const bool bound = tap && real && tap != GetModuleHandleW(L"KDIO.DLL") && tapped.setBuffer && tapped.start &&
                       tapped.stop && tapped.position && tapped.setLive && tapped.setWave &&
                       !VELKARON_FIND_EXPORT(tap, DioSim_SetLive);
    if (!bound) {
        out.Note("tap_overhead", "not measured: no tap in front of a driver copy");
        return;
    }
    auto* driver = static_cast<uint32_t*>(VirtualAlloc(nullptr, kDriverValues * 4ull, MEM_COMMIT, PAGE_READWRITE));
    auto* ring = static_cast<uint32_t*>(VirtualAlloc(nullptr, kRingValues * 4ull, MEM_COMMIT, PAGE_READWRITE));
    if (!driver || !ring) {
        out.Note("tap_overhead", "not measured: no memory for the buffers");
        return;
    }
    std::memset(driver, 0, kDriverValues * 4ull);
    std::memset(ring, 0, kRingValues * 4ull);
    const double seconds = bench::Quick() ? 1.0 : 3.0;
    const int pairs = bench::Quick() ? 1 : 3;
    // The sequence (every delta equal) and a pulse count (deltas 0 and 1 in
    // an uneven pattern, as a real counter's): the codec's best and a hard case.
    struct Wave {
        const char* key;
        int32_t wave;
        uint32_t param;
    };
    const Wave waves[] = {{"tap_overhead_pct", BSIM_WAVE_SEQUENCE, 0},
                          {"tap_overhead_pct_pulses", BSIM_WAVE_PULSES, 40000}};
    for (const Wave& w : waves) {
        direct.setWave(kId, w.wave, w.param);
        tapped.setWave(kId, w.wave, w.param);
        const bool sequence = w.wave == BSIM_WAVE_SEQUENCE;
        std::vector<double> extra;
        bool lapped = false;
        double off = 0, on = 0;
        for (int p = 0; p < pairs; ++p) {
            off = Trial(direct, driver, ring, seconds, lapped);
            on = Trial(tapped, driver, ring, seconds, lapped);
            extra.push_back((on - off) * 100.0);
            char line[160];
            std::snprintf(line, sizeof line, "  %s %d: %.1f %% of a core, %.1f %% with the tap\n",
                          sequence ? "sequence" : "pulses", p + 1, off * 100.0, on * 100.0);
            std::fputs(line, stdout);
        }
        out.Add(w.key, bench::Median(extra), "% of a core", sequence ? bench::AtMost(5) : bench::Target{});
        if (lapped) out.Note(std::string(w.key) + "_note", "a pass fell a driver buffer behind");
    }
    HANDLE file = CreateFileW(recording.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size{};
    if (file != INVALID_HANDLE_VALUE) {
        GetFileSizeEx(file, &size);
        CloseHandle(file);
    }
    out.Add("tap_recording_bytes", static_cast<double>(size.QuadPart), "bytes");
    // Hundreds of MiB of pulse counts: measured, not kept. (The tap's end
    // record, written at exit, makes a small file of it again.)
    DeleteFileW(recording.c_str());
    VirtualFree(driver, 0, MEM_RELEASE);
    VirtualFree(ring, 0, MEM_RELEASE);
});

} // namespace
