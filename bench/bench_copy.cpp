// Copy figures. Placements: the library's copy of one run of whole frames
// against memcpy of the same bytes at the same placement, over destination
// offsets within a cache line and distances of destination after source
// modulo 4 KiB, worst over the sweep. In cache: the ring copy and the bulk
// readout against a memcpy of exactly the same pieces. Streaming: 8-channel batches at
// advancing positions of a 60 MiB driver buffer and a 64 MiB ring, rotated
// among the library and three plain copies (memcpy, the string move,
// non-temporal stores), so each meets memory as cold as the others. And the
// readout of a few frames.
#include <windows.h>
#include <emmintrin.h>
#include <intrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/readout.h"
#include "acquisition/ring_copy.h"
#include "acquisition/sample_ring.h"
#include "acquisition/stream_copy.h"
#include "bench.h"
#include "frame/board_table.h"

using namespace velkaron;

namespace {

using CopyFn = void (*)(void*, const void*, size_t);

void PlainMemcpy(void* d, const void* s, size_t n) { std::memcpy(d, s, n); }
void PlainStringMove(void* d, const void* s, size_t n) {
    __movsb(static_cast<unsigned char*>(d), static_cast<const unsigned char*>(s), n);
}
// 16-byte streaming stores once the destination is 16-byte aligned.
void PlainNonTemporal(void* d, const void* s, size_t n) {
    auto* dst = static_cast<char*>(d);
    auto* src = static_cast<const char*>(s);
    size_t lead = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
    if (lead > n) lead = n;
    std::memcpy(dst, src, lead);
    size_t i = lead;
    for (; i + 32 <= n; i += 32) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), x);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), y);
    }
    std::memcpy(dst + i, src + i, n - i);
    _mm_sfence();
}

struct Plain {
    const char* name;
    CopyFn fn;
};
const Plain kPlain[] = {{"memcpy", PlainMemcpy}, {"movsb", PlainStringMove}, {"nt", PlainNonTemporal}};

// Committed, touched memory: nothing measured here pays for page faults.
struct Block {
    unsigned char* p;
    size_t bytes;
    explicit Block(size_t n) : bytes(n) {
        p = static_cast<unsigned char*>(VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (p) std::memset(p, 0x3C, n);
    }
    ~Block() {
        if (p) VirtualFree(p, 0, MEM_RELEASE);
    }
};

template <typename F>
double Seconds(const F& f) {
    const double t0 = bench::Seconds();
    f();
    return bench::Seconds() - t0;
}

// Warm copies of `size` bytes with the destination a non-power-of-two
// distance after the source (size + 3 pages + 7 lines): GB/s, median.
double WarmGbps(CopyFn fn, size_t size, int reps) {
    Block b(2 * size + 3 * 4096 + 7 * 64);
    if (!b.p) return -1;
    unsigned char* src = b.p;
    unsigned char* dst = b.p + size + 3 * 4096 + 7 * 64;
    fn(dst, src, size);
    std::vector<double> t;
    for (int r = 0; r < reps; ++r) t.push_back(Seconds([&] { fn(dst, src, size); }));
    return size / bench::Median(t) / 1e9;
}

void MachineCopies(bench::Results& out) {
    const int reps = bench::Quick() ? 9 : 31;
    out.Add("memcpy_gbps_64k", WarmGbps(PlainMemcpy, 64u << 10, reps * 20), "GB/s");
    out.Add("memcpy_gbps_4m", WarmGbps(PlainMemcpy, 4u << 20, reps), "GB/s");
    double best = 0;
    const char* bestName = "";
    for (const Plain& p : kPlain) {
        const double g = WarmGbps(p.fn, 64u << 20, bench::Quick() ? 3 : 9);
        if (p.fn == PlainMemcpy) out.Add("memcpy_gbps_64m", g, "GB/s");
        if (g > best) best = g, bestName = p.name;
    }
    std::printf("  (best copy at 64 MiB: %s)\n", bestName);
    out.Add("best_copy_gbps_64m", best, "GB/s");
}

const char* MethodName(CopyMethod m) {
    return m == CopyMethod::Memcpy ? "memcpy" : m == CopyMethod::StringMove ? "movsb" : "nt";
}

// One size of the placement sweep: the (destination offset, distance)
// pairs it visits, and how many timed pairs each placement gets.
struct SweepSize {
    const char* name;
    size_t bytes;
    std::vector<std::pair<size_t, size_t>> placements;
    int pairs;
};

std::vector<SweepSize> SweepSizes() {
    // Every distance up to the short-distance limit and a little past it,
    // then one every 64 bytes round the page: 79 distances.
    std::vector<size_t> distances;
    for (size_t d = 0; d <= 64; d += 4) distances.push_back(d);
    for (size_t d = 128; d < 4096; d += 64) distances.push_back(d);
    std::vector<SweepSize> sizes;
    const bool quick = bench::Quick();
    // 64 KiB and 4 MiB: every 4th offset of the line (a frame's values lie
    // on 4 bytes), and the last, against every distance.
    SweepSize small{"64k", 64u << 10, {}, quick ? 3 : 7};
    SweepSize mid{"4m", 4u << 20, {}, quick ? 3 : 7};
    for (SweepSize* s : {&small, &mid}) {
        for (size_t o = 0; o < 64; o += quick ? 12 : 4)
            for (size_t d : distances) s->placements.emplace_back(o, d);
        for (size_t d : distances) s->placements.emplace_back(63, d);
    }
    // 64 MiB: each distance once, the offsets running through the line.
    SweepSize large{"64m", 64u << 20, {}, quick ? 2 : 5};
    for (size_t i = 0; i < distances.size(); i += quick ? 4 : 1)
        large.placements.emplace_back((i * 13) % 64, distances[i]);
    sizes.push_back(small);
    sizes.push_back(mid);
    sizes.push_back(large);
    return sizes;
}

// The library's copy (CopyRun, through which the transfer and the readout
// move every run) against memcpy of the same bytes, at each placement of
// the sweep, for runs of whole 1-, 3- and 8-channel frames. Both sides copy
// the same source to the same destination. A placement is timed on its
// own: each side copies once to warm the lines, then the two are timed in
// pairs back to back (library, memcpy, memcpy, library, ...: each side goes
// first in every other pair), so a burst of other work on the machine
// lands on both sides alike; a placement's ratio is the median of memcpy's
// times / the median of the library's, over the same number of copies.
// Medians, not the quickest: one lucky copy of either side (a moment the
// machine's other work paused) would set a quickest time, and over
// thousands of placements some placement always meets one. Every placement
// that looks worse than 0.97 is timed again the same way with six times
// the pairs, then twelve times, both sides alike, the medians taken over
// all its pairs. The figure is the worst placement over the whole sweep,
// whichever method the library chose.
void PlacementFigures(bench::Results& out) {
    const std::vector<SweepSize> sizes = SweepSizes();
    const size_t largest = 64u << 20;
    // Source and destination 4 KiB aligned; a placement puts the destination
    // at +offset and the source `distance` before it modulo 4096.
    Block src(largest + 2 * 4096), dst(largest + 2 * 4096);
    if (!src.p || !dst.p) {
        std::printf("  placement buffers not available\n");
        return;
    }
    struct Item {
        int channels;
        size_t offset, distance, bytes;
        std::vector<double> lib, plain; // seconds of each side, one per pair
        double libMedian = 1e9, plainMedian = 1e9;
        double Ratio() const { return plainMedian / libMedian; }
    };
    double worst = 1e9;
    // The worst ratio where the library itself calls memcpy: both sides run
    // the same code there, so this is how far the measurement strays on
    // this machine. Reported beside the figure, not taken out of it.
    double floor = 1e9;
    char where[160] = "";
    size_t again = 0, visited = 0;
    for (const SweepSize& size : sizes) {
        // Short copies are timed in batches long enough for the clock.
        const int batch = size.bytes < (1u << 20) ? 32 : 1;
        std::vector<Item> items;
        for (int channels : {1, 3, 8})
            for (const auto& pl : size.placements) {
                const size_t frameBytes = static_cast<size_t>(channels) * 4;
                items.push_back(Item{channels, pl.first, pl.second, size.bytes / frameBytes * frameBytes, {}, {}});
            }
        // `n` interleaved pairs for each placement in `which`, one placement
        // after the other.
        auto rounds = [&](std::vector<Item*>& which, int n) {
            for (Item* it : which) {
                unsigned char* to = dst.p + it->offset;
                const unsigned char* from = src.p + ((it->offset + 4096 - it->distance) & 4095);
                const size_t bytes = it->bytes;
                auto lib = [&] {
                    for (int i = 0; i < batch; ++i) CopyRun(to, from, bytes / 4);
                };
                auto plain = [&] {
                    for (int i = 0; i < batch; ++i) std::memcpy(to, from, bytes);
                };
                // Both sides start from the same warm lines.
                lib();
                plain();
                for (int r = 0; r < n; ++r) {
                    if ((it->lib.size() + r) & 1) {
                        const double p = Seconds(plain);
                        it->lib.push_back(Seconds(lib));
                        it->plain.push_back(p);
                    } else {
                        const double l = Seconds(lib);
                        it->plain.push_back(Seconds(plain));
                        it->lib.push_back(l);
                    }
                }
                std::vector<double> l = it->lib, p = it->plain;
                it->libMedian = bench::Median(l);
                it->plainMedian = bench::Median(p);
            }
        };
        std::vector<Item*> all;
        for (Item& it : items) all.push_back(&it);
        rounds(all, size.pairs);
        visited += all.size();
        // Twice: six times the rounds, then twelve times for what still
        // looks worse.
        for (int more : {6, 12}) {
            std::vector<Item*> doubtful;
            for (Item* it : all)
                if (it->Ratio() < 0.97) doubtful.push_back(it);
            rounds(doubtful, more * size.pairs);
            if (more == 6) again += doubtful.size();
        }
        double sizeWorst = 1e9;
        for (const Item& it : items) {
            sizeWorst = std::min(sizeWorst, it.Ratio());
            if (ChooseCopyMethod(dst.p + it.offset, src.p + ((it.offset + 4096 - it.distance) & 4095), it.bytes) ==
                CopyMethod::Memcpy)
                floor = std::min(floor, it.Ratio());
            if (it.Ratio() < worst) {
                worst = it.Ratio();
                unsigned char* to = dst.p + it.offset;
                const unsigned char* from = src.p + ((it.offset + 4096 - it.distance) & 4095);
                const double gb = static_cast<double>(batch) * it.bytes / 1e9;
                // Size, channels, destination offset, distance, the method
                // chosen, library / memcpy GB/s.
                std::snprintf(where, sizeof where, "%s %dch dst+%zu d%zu %s %.1f/%.1f GB/s",
                              size.name, it.channels, it.offset, it.distance,
                              MethodName(ChooseCopyMethod(to, from, it.bytes)), gb / it.libMedian, gb / it.plainMedian);
            }
        }
        out.Add(std::string("copy_worst_vs_memcpy_") + size.name, sizeWorst, "x");
    }
    std::printf("  (%zu placements, %zu timed again)\n", visited, again);
    out.Add("copy_worst_vs_memcpy", worst, "x", bench::AtLeast(0.95));
    out.Note("copy_worst_at", where);
    // None when the library chose memcpy at no placement.
    if (floor < 1e9) out.Add("copy_worst_memcpy_vs_memcpy", floor, "x");
}

// A ring and a driver buffer of 4 MiB each and a host array, the ring's
// write (or read) index half-way so every call copies two pieces.
struct Fixture {
    std::unique_ptr<BoardEntry> e{new BoardEntry()};
    std::vector<uint32_t> driver, ring;
    std::vector<int32_t> host;
    explicit Fixture(int16_t channels) {
        const uint32_t frames = static_cast<uint32_t>((4u << 20) / 4 / channels);
        driver.assign(static_cast<size_t>(frames) * channels, 7);
        ring.assign(static_cast<size_t>(frames) * channels, 0);
        host.assign(static_cast<size_t>(frames) * channels, 0);
        e->ring.channels = channels;
        e->driver.capacity = frames;
        e->ring.capacity = frames;
        e->driver.buffer = driver.data();
        e->ring.values = ring.data();
    }
    size_t FrameBytes() const { return static_cast<size_t>(e->ring.channels) * 4; }
};

// memcpy time / library time, medians of `reps` back-to-back pairs taken in
// alternating order.
template <typename L, typename S>
double SameCopyRatio(const L& library, const S& same, int reps) {
    std::vector<double> tl, ts;
    library();
    same();
    for (int r = 0; r < reps; ++r) {
        if (r & 1) {
            tl.push_back(Seconds(library));
            ts.push_back(Seconds(same));
        } else {
            ts.push_back(Seconds(same));
            tl.push_back(Seconds(library));
        }
    }
    return bench::Median(ts) / bench::Median(tl);
}

void SameCopyFigures(bench::Results& out) {
    const int reps = bench::Quick() ? 15 : 41;
    for (int16_t channels : {1, 3, 8}) {
        Fixture f(channels);
        const uint32_t cap = f.e->ring.capacity, half = cap / 2;
        const size_t fb = f.FrameBytes();
        // Transfer of the whole driver buffer into an overwrite ring whose
        // write index is at `half`: pieces [0, cap-half) -> ring[half..],
        // [cap-half, cap) -> ring[0..].
        const double transfer = SameCopyRatio(
            [&] {
                f.e->ring.fill = 0;
                f.e->ring.readIndex = 0;
                f.e->ring.writeIndex = half;
                CopyFrames(*f.e, 0, f.e->driver.capacity);
            },
            [&] {
                const unsigned char* src = reinterpret_cast<const unsigned char*>(f.driver.data());
                unsigned char* ring = reinterpret_cast<unsigned char*>(f.ring.data());
                std::memcpy(ring + half * fb, src, (cap - half) * fb);
                std::memcpy(ring, src + (cap - half) * fb, half * fb);
            },
            reps);
        out.Add("transfer_vs_samecopy_" + std::to_string(channels) + "ch", transfer, "x", bench::AtLeast(0.97));
        // Readout of the whole full stop-when-full ring from `half`.
        f.e->ring.stopWhenFull = 1;
        const double readout = SameCopyRatio(
            [&] {
                f.e->ring.fill = static_cast<int32_t>(cap);
                f.e->ring.readIndex = half;
                f.e->ring.writeIndex = half;
                uint32_t count = cap;
                ReadFrames(*f.e, &count, f.host.data(), 1);
            },
            [&] {
                const unsigned char* ring = reinterpret_cast<const unsigned char*>(f.ring.data());
                unsigned char* host = reinterpret_cast<unsigned char*>(f.host.data());
                std::memcpy(host, ring + half * fb, (cap - half) * fb);
                std::memcpy(host + (cap - half) * fb, ring, half * fb);
            },
            reps);
        out.Add("readout_vs_samecopy_" + std::to_string(channels) + "ch", readout, "x", bench::AtLeast(0.97));
    }
}

// The streaming set-up: 8 channels, a 60 MiB driver buffer, a 64 MiB ring,
// a host array of one batch, and a cursor that every batch moves on.
struct Stream {
    static constexpr uint32_t kChannels = 8;
    static constexpr size_t kFrameBytes = kChannels * 4;
    Block driver{60u << 20}, ring{64u << 20}, host;
    std::unique_ptr<BoardEntry> e{new BoardEntry()};
    uint32_t dc = static_cast<uint32_t>((60u << 20) / kFrameBytes);
    uint32_t cap = static_cast<uint32_t>((64u << 20) / kFrameBytes);
    uint32_t d = 0, r = 0; // driver and ring frame of the next batch
    explicit Stream(size_t batchBytes) : host(batchBytes) {
        e->ring.channels = kChannels;
        e->driver.capacity = dc;
        e->ring.capacity = cap;
        e->driver.buffer = reinterpret_cast<uint32_t*>(driver.p);
        e->ring.values = reinterpret_cast<uint32_t*>(ring.p);
    }
    bool Ok() const { return driver.p && ring.p && host.p; }
    void Advance(uint32_t frames) {
        d = static_cast<uint32_t>((static_cast<uint64_t>(d) + frames) % dc);
        r = static_cast<uint32_t>((static_cast<uint64_t>(r) + frames) % cap);
    }

    // The library's transfer of `frames` driver frames from d into the ring
    // at r, split at the driver buffer's end as the transfer step splits it.
    void LibraryTransfer(uint32_t frames) {
        e->ring.stopWhenFull = 0;
        e->ring.fill = 0;
        e->ring.readIndex = r;
        e->ring.writeIndex = r;
        const uint32_t first = std::min(frames, dc - d);
        CopyFrames(*e, d, d + first);
        if (frames > first) CopyFrames(*e, 0, frames - first);
    }
    // The same pieces with a plain copy.
    void PlainTransfer(CopyFn fn, uint32_t frames) {
        uint32_t dd = d, rr = r;
        while (frames > 0) {
            const uint32_t k = std::min({frames, dc - dd, cap - rr});
            fn(ring.p + rr * kFrameBytes, driver.p + dd * kFrameBytes, k * kFrameBytes);
            frames -= k;
            dd = dd + k == dc ? 0 : dd + k;
            rr = rr + k == cap ? 0 : rr + k;
        }
    }
    // The library's readout of `frames` frames from ring frame r of a full
    // stop-when-full ring into the host array.
    void LibraryReadout(uint32_t frames) {
        e->ring.stopWhenFull = 1;
        e->ring.fill = static_cast<int32_t>(cap);
        e->ring.readIndex = r;
        e->ring.writeIndex = r;
        uint32_t count = frames;
        ReadFrames(*e, &count, reinterpret_cast<int32_t*>(host.p), 1);
    }
    void PlainReadout(CopyFn fn, uint32_t frames) {
        const uint32_t first = std::min(frames, cap - r);
        fn(host.p, ring.p + r * kFrameBytes, first * kFrameBytes);
        if (frames > first) fn(host.p + first * kFrameBytes, ring.p, (frames - first) * kFrameBytes);
    }
};

void StreamFigures(bench::Results& out) {
    struct Size {
        const char* name;
        size_t bytes;
        int rounds;
    };
    const Size sizes[] = {{"320k", 320000, bench::Quick() ? 150 : 600}, {"3m2", 3200000, bench::Quick() ? 30 : 120}};
    for (const Size& size : sizes) {
        Stream s(size.bytes);
        if (!s.Ok()) {
            std::printf("  streaming buffers not available\n");
            return;
        }
        const uint32_t frames = static_cast<uint32_t>(size.bytes / Stream::kFrameBytes);
        for (int readout = 0; readout < 2; ++readout) {
            // Seconds of each round per method: [0] the library, [1..3] the
            // plain copies. The median round counts: a burst of other work
            // on a shared machine stretches a few rounds of whichever method
            // ran then, and a sum would charge them to that method.
            std::vector<double> rounds[4];
            uint64_t order = 0x5EED;
            volatile uint32_t sink = 0;
            for (int round = 0; round < size.rounds; ++round) {
                // The methods in a new order every round: a copy's speed
                // depends on what ran before it (non-temporal stores leave
                // the host array out of the cache), and each method must
                // follow each other one alike.
                int methods[4] = {0, 1, 2, 3};
                for (int i = 3; i > 0; --i) {
                    order = order * 6364136223846793005ull + 1442695040888963407ull;
                    std::swap(methods[i], methods[(order >> 33) % (i + 1)]);
                }
                // A host reads what it has just taken: a pass over every
                // line of its array.
                const auto use = [&] {
                    uint32_t sum = 0;
                    for (size_t i = 0; i < size.bytes; i += 64) sum += s.host.p[i];
                    sink = sink + sum;
                };
                for (int which : methods) {
                    // Its array is in the cache when it asks for the next batch.
                    if (readout) use();
                    const double t0 = bench::Seconds();
                    if (which == 0)
                        readout ? s.LibraryReadout(frames) : s.LibraryTransfer(frames);
                    else
                        readout ? s.PlainReadout(kPlain[which - 1].fn, frames)
                                : s.PlainTransfer(kPlain[which - 1].fn, frames);
                    // A readout is timed with the host's pass over what it
                    // took: a copy that leaves the array out of the cache
                    // (non-temporal stores) only moves its cost to that pass.
                    if (readout) use();
                    rounds[which].push_back(bench::Seconds() - t0);
                    s.Advance(frames);
                }
            }
            const double bytes = static_cast<double>(size.bytes);
            double t[4];
            for (int m = 0; m < 4; ++m) t[m] = bench::Median(rounds[m]);
            double best = 0;
            char line[160];
            int at = std::snprintf(line, sizeof line, "  (%s %s:", readout ? "readout" : "transfer", size.name);
            for (int m = 1; m < 4; ++m) {
                best = std::max(best, bytes / t[m] / 1e9);
                at += std::snprintf(line + at, sizeof line - at, " %s %.1f", kPlain[m - 1].name, bytes / t[m] / 1e9);
            }
            std::snprintf(line + at, sizeof line - at, " GB/s)\n");
            std::fputs(line, stdout);
            const std::string key = std::string(readout ? "readout" : "transfer") + "_stream_gbps_" + size.name;
            const double lib = bytes / t[0] / 1e9;
            out.Add(key, lib, "GB/s");
            out.Add(std::string(readout ? "readout" : "transfer") + "_stream_best_gbps_" + size.name, best, "GB/s");
            out.Add(std::string(readout ? "readout" : "transfer") + "_stream_" + size.name + "_vs_best", lib / best,
                    "x", bench::AtLeast(0.95));
        }
    }
}

// Nanoseconds per call of f, over enough calls to last ~50 ms, median of 7.
template <typename F>
double NsPerCall(const F& f) {
    int calls = 1000;
    for (;;) {
        const double t = Seconds([&] { for (int i = 0; i < calls; ++i) f(); });
        if (t > 0.05 || calls > (1 << 26)) break;
        calls *= 4;
    }
    std::vector<double> ns;
    for (int r = 0; r < 7; ++r) ns.push_back(Seconds([&] { for (int i = 0; i < calls; ++i) f(); }) * 1e9 / calls);
    return bench::Median(ns);
}

void FewFrames(bench::Results& out) {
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
        if (n == 1)
            out.Add("readout_1_frame_ns", ns, "ns", bench::Below(100));
        else
            out.Add("readout_64_frames_ns", ns, "ns");
    }
}

const bench::Registrar kCopy(20, "copy", [](bench::Results& out) {
    MachineCopies(out);
    PlacementFigures(out);
    SameCopyFigures(out);
    StreamFigures(out);
    FewFrames(out);
});

} // namespace
