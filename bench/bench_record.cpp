// The recorder's figures, in one folder (bench-record, beside the program):
// the disk's sequential write speed with the recorder's block by three write
// paths (buffered, unbuffered with aligned blocks, overlapped with four
// writes in flight); the highest digital input rate the recorder records for
// a whole trial with lost 0, found by a geometric search, against a plain
// write by the recorder's path (unbuffered) with the same block size to the
// same folder for as long as a trial, taken before, amid and after the
// search's trials; beside it the highest constant rate that the plain
// write's own timeline would have taken with the recorder's buffering (ring
// and blocks): the disk's pace swings between slow stretches of seconds and
// bursts into the system's file cache, a plain write's average counts the
// bursts, and a board writing at a constant rate can only bridge a slow
// stretch as far as its buffering reaches; the memory
// a recording of 8 counter channels at 1 M frames/s grows by between 10 s
// and 60 s; and the process's CPU meanwhile (the simulated board's clock
// thread included: it runs in this process).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "recording.h"

namespace {

constexpr int16_t kDioId = 0x0D30;
constexpr int16_t kCntId = 0x0C30;

std::string Folder() {
    char here[MAX_PATH];
    GetCurrentDirectoryA(sizeof here, here);
    const std::string folder = std::string(here) + "\\bench-record";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (found.cFileName[0] != '.') DeleteFileA((folder + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
}

enum class Path { Buffered, Unbuffered, Overlapped };

// MB/s of writing `bytes` in `block` byte blocks to a new file, the close
// included; with `seconds` > 0 it stops after that long (or at `bytes`,
// whichever comes first), and `timeline` gets (seconds, bytes written) at
// every write's return. The writes take their bytes from `count` blocks in
// turn (overlapped: at least four), all filled before the clock starts: as
// many as the recorder's pool, so that a write's source is as far out of
// the processor's cache as the blocks the recorder's writer takes.
using Timeline = std::vector<std::pair<double, double>>;
double WriteSpeed(const std::string& folder, Path path, size_t block, size_t count, uint64_t bytes,
                  double seconds = 0, Timeline* timeline = nullptr) {
    const size_t kBlockBytes = block;
    const std::string file = folder + "\\write-test.bin";
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    if (path != Path::Buffered) flags |= FILE_FLAG_NO_BUFFERING;
    if (path == Path::Overlapped) flags |= FILE_FLAG_OVERLAPPED;
    constexpr int kInFlight = 4;
    const size_t kBlocks = std::max<size_t>(count, path == Path::Overlapped ? kInFlight : 1);
    char* blocks = static_cast<char*>(
        VirtualAlloc(nullptr, kBlockBytes * kBlocks, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!blocks) return 0;
    for (size_t i = 0; i < kBlockBytes * kBlocks; ++i) blocks[i] = static_cast<char>(i * 7);
    size_t next = 0;  // the block the next write takes
    auto source = [&] {
        char* b = blocks + next * kBlockBytes;
        next = (next + 1) % kBlocks;
        return b;
    };
    const double start = bench::Seconds();
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, flags, nullptr);
    uint64_t done = 0;
    if (timeline) timeline->assign(1, {0.0, 0.0});
    if (h != INVALID_HANDLE_VALUE) {
        if (path == Path::Overlapped) {
            OVERLAPPED ov[kInFlight] = {};
            bool busy[kInFlight] = {};
            for (int i = 0; i < kInFlight; ++i) ov[i].hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            uint64_t offset = 0;
            for (int slot = 0; done < bytes; slot = (slot + 1) % kInFlight) {
                DWORD n = 0;
                if (busy[slot]) {
                    if (!GetOverlappedResult(h, &ov[slot], &n, TRUE)) break;
                    done += n;
                    busy[slot] = false;
                }
                if (offset >= bytes) continue;
                ov[slot].Offset = static_cast<DWORD>(offset);
                ov[slot].OffsetHigh = static_cast<DWORD>(offset >> 32);
                ResetEvent(ov[slot].hEvent);
                if (!WriteFile(h, source(), kBlockBytes, nullptr, &ov[slot]) &&
                    GetLastError() != ERROR_IO_PENDING)
                    break;
                busy[slot] = true;
                offset += kBlockBytes;
            }
            for (int i = 0; i < kInFlight; ++i) {
                DWORD n = 0;
                if (busy[i] && GetOverlappedResult(h, &ov[i], &n, TRUE)) done += n;
                CloseHandle(ov[i].hEvent);
            }
        } else {
            while (done < bytes && !(seconds > 0 && bench::Seconds() - start >= seconds)) {
                DWORD n = 0;
                if (!WriteFile(h, source(), kBlockBytes, &n, nullptr) || n == 0) break;
                done += n;
                if (timeline) timeline->emplace_back(bench::Seconds() - start, static_cast<double>(done));
            }
        }
        CloseHandle(h);
    }
    const double took = bench::Seconds() - start;
    DeleteFileA(file.c_str());
    VirtualFree(blocks, 0, MEM_RELEASE);
    const bool whole = done >= bytes || (seconds > 0 && took >= seconds);
    return whole && took > 0 ? static_cast<double>(done) / took / 1e6 : 0;
}

// The highest constant rate (MB/s) whose frames a buffer of `buffer` bytes
// would have carried through a write that went as `timeline` did: at no
// moment may the frames due since any earlier moment exceed the bytes
// written since then by more than the buffer. Each write counts from its
// return, so its whole wait counts against the rate.
double PacedBound(const Timeline& timeline, double buffer) {
    if (timeline.size() < 2) return 0;
    auto carries = [&](double rate) {
        double lowest = 0;  // min over earlier moments of rate*t - written
        for (size_t i = 1; i < timeline.size(); ++i) {
            const double t = timeline[i].first;
            // Just before this write returned, its bytes were not yet taken.
            if (rate * t - timeline[i - 1].second - lowest > buffer) return false;
            lowest = std::min(lowest, rate * t - timeline[i].second);
        }
        return true;
    };
    double lo = 0, hi = 2 * timeline.back().second / timeline.back().first;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (carries(mid) ? lo : hi) = mid;
    }
    return lo / 1e6;
}

// Memory in use, MiB: the working set (pages resident; Wine reports the
// process's resident size), and the committed private pages (a page counts
// from its commit, touched or not, so a heap that keeps touching fresh pages
// of a region committed earlier grows the working set only).
struct Memory {
    double workingSet = 0, committed = 0;
};
Memory MemoryMiB() {
    Memory r;
    MEMORY_BASIC_INFORMATION m;
    uint64_t committed = 0;
    for (char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m; p = static_cast<char*>(m.BaseAddress) + m.RegionSize)
        if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) committed += m.RegionSize;
    r.committed = static_cast<double>(committed) / (1u << 20);
    PROCESS_MEMORY_COUNTERS c = {};
    c.cb = sizeof c;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c))
        r.workingSet = static_cast<double>(c.WorkingSetSize) / (1u << 20);
    return r;
}

double CpuSeconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto s = [](const FILETIME& f) {
        return (static_cast<uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7;
    };
    return s(kernel) + s(user);
}

struct Trial {
    bool pass = false;
    std::string why;
    double mbPerSecond = 0;
};

// One recording of a digital input at `rate` values/s for `seconds`.
Trial RecordTrial(const std::string& folder, const record::Drivers& drivers, double rate, double seconds) {
    record::Config c;
    record::AcquisitionSpec s;
    s.kind = record::Kind::Dio;
    s.id = kDioId;
    c.acquisitions.push_back(s);
    c.seconds = seconds;
    c.dioRate = rate;
    c.progress = false;
    c.out = folder + "\\trial";
    RemoveTree(c.out);
    CreateDirectoryA(c.out.c_str(), nullptr);
    record::StopSignal stop;
    const record::Outcome o = record::Record(c, drivers, stop);
    RemoveTree(c.out);
    Trial t;
    t.mbPerSecond = o.bytesWritten / seconds / 1e6;
    // The board must have written at the rate asked, and every frame of it
    // must be in the file.
    const double reached = o.framesWritten / seconds;
    if (o.exitCode == record::ExitGap || o.lostFrames)
        t.why = "frames lost";
    else if (o.exitCode != record::ExitOk)
        t.why = std::string("ended: ") + record::ExitMeaning(o.exitCode);
    else if (reached < 0.95 * rate)
        t.why = "rate not reached";
    else
        t.pass = true;
    return t;
}

const bench::Registrar kRecord(60, "record", [](bench::Results& out) {
    const std::string folder = Folder();
    const record::Drivers drivers = record::FindDrivers();
    const double trialSeconds = bench::Quick() ? 3.0 : 20.0;
    const uint64_t writeBytes = bench::Quick() ? (256ull << 20) : (1ull << 30);
    // The recorder's block at the search's rates (all but its lowest): the
    // plain writes use the same.
    record::Config atRate;
    atRate.dioRate = 3.2e9 / 4;
    record::AcquisitionSpec dio;
    dio.kind = record::Kind::Dio;
    const uint64_t ringBytes = uint64_t{record::DefaultRingFrames(atRate, dio, drivers)} * 4;
    const record::BlockPlan plan = record::PlanBlocks(ringBytes);
    const size_t block = plan.bytes;
    const double buffering = static_cast<double>(ringBytes + plan.bytes * plan.count);
    std::printf("  record: %zu MiB blocks, %.0f MiB of ring and blocks\n", block >> 20, buffering / (1 << 20));

    // The write paths, the same bytes each, taken in turns three times (the
    // first write of a run is often slow, whichever path it is): medians.
    std::vector<double> paths[3];
    for (int round = 0; round < 3; ++round)
        for (int p = 0; p < 3; ++p)
            paths[p].push_back(WriteSpeed(folder, static_cast<Path>(p), block, plan.count, writeBytes));
    out.Add("disk_write_buffered_mb_per_s", bench::Median(paths[0]), "MB/s");
    out.Add("disk_write_unbuffered_mb_per_s", bench::Median(paths[1]), "MB/s");
    out.Add("disk_write_overlapped_mb_per_s", bench::Median(paths[2]), "MB/s");

    // The plain write by the recorder's path (unbuffered, its block, the
    // same folder) for as long as a trial, so that both meet the system's
    // file cache filling up alike; at most 16 GiB (2 GiB quick). Taken before
    // the search, after its fourth trial and after it, as the disk's speed
    // drifts with what else the machine writes.
    // Each plain write is counted up to its last write's return, as a
    // trial's rate does not wait for the recording's files to be closed;
    // with its close (which here can take seconds) it is reported beside.
    std::vector<double> plain, paced, open;
    auto plainWrite = [&] {
        Timeline timeline;
        plain.push_back(WriteSpeed(folder, Path::Unbuffered, block, plan.count,
                                   bench::Quick() ? (2ull << 30) : (16ull << 30), trialSeconds, &timeline));
        paced.push_back(PacedBound(timeline, buffering));
        open.push_back(timeline.back().first > 0 ? timeline.back().second / timeline.back().first / 1e6 : 0);
        std::printf("  plain write %6.1f MB/s, %6.1f before its close; paced with the recorder's\n"
                    "    buffering %6.1f MB/s\n",
                    plain.back(), open.back(), paced.back());
        std::fflush(stdout);
    };
    plainWrite();

    // Geometric search over the digital input rate: 25 MB/s .. 3.2 GB/s,
    // down to a 3 % step.
    const double kLow = 25e6 / 4, kHigh = 3.2e9 / 4, kStep = bench::Quick() ? 1.25 : 1.03;
    std::string why = "none below 3.2 GB/s";
    int trials = 0;
    auto passes = [&](double rate) {
        const Trial t = RecordTrial(folder, drivers, rate, trialSeconds);
        ++trials;
        char line[160];
        std::snprintf(line, sizeof line, "  record %7.1f MB/s: %s\n", rate * 4 / 1e6,
                      t.pass ? "lost 0" : t.why.c_str());
        std::fputs(line, stdout);
        std::fflush(stdout);
        if (!t.pass) why = t.why;
        if (trials == 4) plainWrite();
        return t.pass;
    };
    double lo = 0;
    if (passes(kLow)) {
        lo = kLow;
        double hi = kHigh;
        while (hi / lo > kStep) {
            const double mid = std::sqrt(lo * hi);
            if (passes(mid))
                lo = mid;
            else
                hi = mid;
        }
    }
    const double lossless = lo * 4 / 1e6;
    plainWrite();
    // Both sides alike: a trial's rate does not wait for its files' close,
    // so the plain write counts up to its last write's return; with its
    // close (which under Wine may take seconds) it is reported beside.
    const double low = *std::min_element(open.begin(), open.end());
    const double high = *std::max_element(open.begin(), open.end());
    const double disk = bench::Median(open), diskPaced = bench::Median(paced);
    const double withClose = bench::Median(plain);
    out.Add("record_lossless_mb_per_s", lossless, "MB/s");
    out.Note("record_lossless_fail_reason", why);
    out.Add("record_search_trials", trials, "trials");
    out.Add("disk_write_mb_per_s", disk, "MB/s");
    out.Add("disk_write_min_mb_per_s", low, "MB/s");
    out.Add("disk_write_max_mb_per_s", high, "MB/s");
    out.Add("disk_write_with_close_mb_per_s", withClose, "MB/s");
    out.Add("disk_write_paced_mb_per_s", diskPaced, "MB/s");
    out.Add("record_vs_disk", disk > 0 ? lossless / disk : 0, "x", bench::AtLeast(0.9));
    out.Add("record_vs_disk_with_close", withClose > 0 ? lossless / withClose : 0, "x");
    out.Add("record_vs_disk_paced", diskPaced > 0 ? lossless / diskPaced : 0, "x");

    // Memory and CPU of a long recording: 8 counter channels at 1 M frames/s.
    record::Config c;
    record::AcquisitionSpec s;
    s.kind = record::Kind::Counter;
    s.id = kCntId;
    s.channels = 8;
    c.acquisitions.push_back(s);
    const double early = bench::Quick() ? 4 : 10, late = bench::Quick() ? 12 : 60;
    c.seconds = late + 0.5;
    c.counterRate = 1e6;
    c.progress = false;
    c.out = folder + "\\long";
    RemoveTree(c.out);
    CreateDirectoryA(c.out.c_str(), nullptr);
    Memory memEarly, memLate;
    bool tookEarly = false, tookLate = false;
    double cpuEarly = 0, cpuLate = 0, tEarly = 0, tLate = 0;
    record::StopSignal stop;
    const record::Outcome o = record::Record(c, drivers, stop, [&](double elapsed) {
        if (!tookEarly && elapsed >= early) {
            tookEarly = true;
            memEarly = MemoryMiB();
            cpuEarly = CpuSeconds();
            tEarly = bench::Seconds();
        }
        if (!tookLate && elapsed >= late) {
            tookLate = true;
            memLate = MemoryMiB();
            cpuLate = CpuSeconds();
            tLate = bench::Seconds();
        }
    });
    RemoveTree(c.out);
    // The working set is the figure; where the system reports none, the
    // committed pages stand in.
    const bool ws = memEarly.workingSet > 0 && memLate.workingSet > 0;
    out.Add("record_memory_at_10s_mib", ws ? memEarly.workingSet : memEarly.committed, "MiB");
    out.Add("record_rss_growth_mib", ws ? memLate.workingSet - memEarly.workingSet
                                        : memLate.committed - memEarly.committed,
            "MiB", bench::AtMost(8));
    out.Add("record_committed_growth_mib", memLate.committed - memEarly.committed, "MiB");
    out.Add("record_cpu_pct", tLate > tEarly ? 100.0 * (cpuLate - cpuEarly) / (tLate - tEarly) : 0,
            "% of a core");
    out.Add("record_long_lost_frames", static_cast<double>(o.lostFrames), "frames");
    RemoveTree(folder);
});

} // namespace
