#include "recording.h"

#include "pump_waiting.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "block_queue.h"
#include "data_writer.h"
#include "progress.h"
#include "velkaron.h"

namespace record {

namespace {

// Blocks handed from reader to writer. A block is one read out of the ring
// and one write to the file, so at hundreds of MB/s its size sets how many
// calls a second both threads make: 1 MiB reads capped the recorder near
// 0.5 of a plain write to a memory file system, 8 MiB reads took it close
// to it. Sized from the ring (an eighth of it, 1..8 MiB, a power of two).
// Together they hold twice the ring (at least 16 MiB, at most 512 MiB):
// with the ring, the buffering that carries a constant rate through the
// seconds when the disk writes slower than its average, once the system's
// file cache is full; a slow acquisition holds little memory.
constexpr size_t kMinBlockBytes = 1u << 20;
constexpr size_t kMaxBlockBytes = 8u << 20;
constexpr size_t kMinBlocks = 8;
constexpr uint64_t kMinPoolBytes = 16u << 20;
constexpr uint64_t kMaxPoolBytes = 512u << 20;
// A block waiting this long is handed over part-full, so slow acquisitions
// reach the file (and the checkpoints) too.
constexpr double kBlockMaxAge = 0.25;
// Gaps listed in run.json; every gap is also a line of the events file.
constexpr size_t kGapsListed = 200;
constexpr size_t kCheckpointsListed = 20;
// Queue capacities: every queue, the sampling-count queue, the stop queue.
constexpr uint32_t kQueueCapacity = 256;

double Now() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void Err(const std::string& text) { ErrorLine(text); }

struct Gap {
    uint64_t fileFrame = 0;   // first frame after the gap, as a row of the .npy
    uint64_t boardFrame = 0;  // the board's number of the first frame lost
    uint64_t frames = 0;      // frames the board wrote that were not stored
    double at = 0;            // seconds since the start
    double paused = 0;        // seconds the board was stopped
};

struct Checkpoint {
    double at = 0;
    std::string utc;
    std::vector<uint64_t> frames;  // per acquisition, as the .npy headers say
};

struct Acquisition {
    AcquisitionSpec spec;
    std::string name;      // "counter1", "dio2"
    std::string npyName, csvName, eventsName;
    uint32_t ringFrames = 0;
    size_t blockBytes = 0;
    double rate = 0;       // simulated boards: frames/s; 0 for a real board
    uint32_t waveParam = 0;
    void* window = nullptr;
    bool setUp = false;

    // Files: the .npy and CSV belong to the writer thread, the events file
    // to the recording thread.
    NpyWriter npy;
    CsvWriter csv;
    LineWriter events;
    std::unique_ptr<BlockQueue> blocks;

    std::thread reader, writer;
    std::atomic<bool> readerDone{false};
    std::atomic<int> checkpointWanted{0};
    std::atomic<int> checkpointDone{0};
    std::atomic<uint64_t> checkpointFrames{0};

    // Written by the reader, read by the recording thread.
    std::atomic<uint64_t> stored{0};   // frames the library stored since set-up (unwrapped)
    std::atomic<uint64_t> read{0};     // frames taken out of the ring
    std::atomic<uint64_t> lost{0};     // frames of all gaps
    std::atomic<uint32_t> fill{0};
    std::atomic<uint64_t> boardFrames{0};  // the driver's running count, last asked
    std::atomic<uint64_t> written{0};  // frames in the .npy (writer)
    std::atomic<bool> failed{false};   // a call failed; `failure` says which
    std::atomic<bool> writeFailed{false};
    std::string failure, writeError;   // set once, before the flag
    uint64_t notDrained = 0;           // frames left in the ring by an immediate stop
    uint32_t lastTotal = 0;            // the ring's 32-bit total, last seen

    std::mutex gapsLock;
    std::vector<Gap> gaps;             // first kGapsListed
    uint64_t gapCount = 0;
    std::vector<std::string> gapLines; // for the events file, taken by the recording thread

    uint64_t eventsTaken = 0;
    int32_t queueTotals[VELKARON_QUEUE_COUNT] = {};
    uint64_t lastProgressStored = 0;
};

struct Shared {
    StopSignal* stop = nullptr;
    std::atomic<bool> writeError{false};
    double start = 0;
};

const char* KindName(Kind k) { return k == Kind::Counter ? "counter" : "dio"; }

// ---- the library's accounting ----------------------------------------------

// Updates `stored` and `fill` from the ring's counts. The ring's total is a
// 32-bit count; asked far more often than every 2^32 frames, its steps
// unwrap into a 64-bit one.
bool UpdateCounts(Acquisition& a) {
    uint32_t fill = 0, total = 0;
    int32_t rc;
    if (a.spec.kind == Kind::Counter) {
        int32_t f = 0, w = 0, t = 0;
        rc = Velkaron_GetSamplingCount(a.spec.id, &f, &w, &t);
        fill = static_cast<uint32_t>(f);
        total = static_cast<uint32_t>(t);
    } else {
        int32_t w = 0, fourth = 0;
        rc = Velkaron_DioGetSampOrGenCount(a.spec.id, Velkaron_DirInput, &fill, &w, &total, &fourth);
    }
    if (rc != 0) return false;
    a.stored += static_cast<uint32_t>(total - a.lastTotal);
    a.lastTotal = total;
    a.fill = fill;
    return true;
}

// The driver's running count of frames written since the set-up.
bool BoardCount(const Drivers& d, Acquisition& a, uint64_t& count64) {
    uint32_t count = 0, carry = 0;
    int32_t rc;
    if (a.spec.kind == Kind::Counter) {
        rc = Velkaron_CntGetSamplingCount(a.spec.id, &count, &carry);
    } else {
        uint32_t wp = 0;
        rc = d.dioWritePointer ? d.dioWritePointer(a.spec.id, Velkaron_DirInput, &wp, &count, &carry) : -1;
    }
    if (rc != 0) return false;
    count64 = (static_cast<uint64_t>(carry) << 32) | count;
    a.boardFrames = count64;
    return true;
}

int32_t StartBoard(const Acquisition& a) {
    return a.spec.kind == Kind::Counter ? Velkaron_CntSamplingStart(a.spec.id)
                                        : Velkaron_DioDmTransferStart(a.spec.id, Velkaron_DirInput);
}

// The stop also moves everything the driver wrote up to it: stored, or
// counted as dropped when the ring is full.
int32_t StopBoard(const Acquisition& a) {
    return a.spec.kind == Kind::Counter ? Velkaron_CntSamplingStop(a.spec.id)
                                        : Velkaron_DioDmTransferStop(a.spec.id, Velkaron_DirInput);
}

int32_t ReadFrames(const Acquisition& a, uint32_t& count, int32_t* values) {
    return a.spec.kind == Kind::Counter ? Velkaron_GetSamplingData(a.spec.id, &count, values, Velkaron_ReadUpTo)
                                        : Velkaron_DioGetSamplingData(a.spec.id, &count, values, Velkaron_ReadUpTo);
}

void SetLive(const Drivers& d, const Acquisition& a, double rate) {
    if (a.spec.kind == Kind::Counter) {
        if (d.cntSetLive) d.cntSetLive(a.spec.id, rate);
    } else if (d.dioSetLive) {
        d.dioSetLive(a.spec.id, Velkaron_DirInput, rate);
    }
}

void Fail(Acquisition& a, const std::string& what, int32_t rc) {
    if (a.failed) return;
    char text[64];
    std::snprintf(text, sizeof text, " returned %ld (%s)", static_cast<long>(rc), Velkaron_ResultName(rc));
    a.failure = a.name + ": " + what + text;
    a.failed = true;
}

// A stop-when-full ring that filled (or a driver buffer the driver lapped)
// stopped the board. The host's stop makes the library account for every
// frame the driver wrote up to it, so the driver's count against the frames
// stored is then exactly what was lost; the restart goes on from there.
// The gap sits where the ring's total stood at the overflow: a read in
// flight at that moment can free room that the stop's last transfer fills
// with frames from after the gap.
// `restart` false: the recording stops here, and what the ring holds stays
// in it (reading it would need a start).
// Keeps a gap of `g.frames` frames in the run's accounting, its list and
// the events file.
void RecordGap(Acquisition& a, const Gap& g) {
    a.lost += g.frames;
    char line[256];
    std::snprintf(line, sizeof line,
                  "{\"kind\": \"gap\", \"t\": %.3f, \"file_frame\": %llu, \"board_frame\": %llu, "
                  "\"frames_lost\": %llu, \"paused_s\": %.4f}",
                  g.at, static_cast<unsigned long long>(g.fileFrame), static_cast<unsigned long long>(g.boardFrame),
                  static_cast<unsigned long long>(g.frames), g.paused);
    std::lock_guard<std::mutex> lock(a.gapsLock);
    if (a.gaps.size() < kGapsListed) a.gaps.push_back(g);
    ++a.gapCount;
    a.gapLines.emplace_back(line);
}

void TakeGap(const Drivers& d, Acquisition& a, Shared& shared, bool restart) {
    const double seen = Now();
    if (!UpdateCounts(a)) return Fail(a, "counts after an overflow", -1);
    const uint64_t storedBefore = a.stored;
    int32_t rc = StopBoard(a);
    if (rc != 0) return Fail(a, "stop after an overflow", rc);
    uint64_t board = 0;
    if (!UpdateCounts(a) || !BoardCount(d, a, board)) return Fail(a, "counts after an overflow", -1);
    Gap g;
    const uint64_t accounted = a.stored + a.lost;
    g.frames = board > accounted ? board - accounted : 0;
    g.fileFrame = storedBefore;
    g.boardFrame = storedBefore + a.lost;
    g.at = seen - shared.start;
    rc = restart ? StartBoard(a) : 0;
    g.paused = Now() - seen;
    RecordGap(a, g);
    if (rc != 0) Fail(a, "restart after an overflow", rc);
}

// ---- reader and writer threads ---------------------------------------------

void ReaderLoop(const Drivers& d, Acquisition& a, Shared& shared) {
    const size_t ch = static_cast<size_t>(a.spec.channels);
    const uint64_t blockFrames = a.blocks ? a.blockBytes / (4 * ch) : 0;
    Block* block = nullptr;
    double blockStarted = 0;
    bool stopping = false;  // the board is stopped; the ring drains
    auto handOver = [&] {
        if (block && block->frames) {
            a.blocks->PutFull(block);
            block = nullptr;
        }
    };
    for (;;) {
        const int requests = shared.stop->requests.load();
        const bool quit = requests >= 2 || shared.writeError || a.failed;
        if (quit || (requests >= 1 && !stopping)) {
            const int32_t rc = StopBoard(a);
            if (rc != 0) Fail(a, "stop", rc);
            SetLive(d, a, 0.0);
            stopping = true;
            if (quit) break;
        }
        if (!block) {
            block = a.blocks->TakeFree(20);
            if (!block) continue;  // the writer is behind: the ring takes up the slack
            block->firstFrame = a.read;
            blockStarted = Now();
        }
        uint32_t count = static_cast<uint32_t>(blockFrames - block->frames);
        const int32_t rc = ReadFrames(a, count, block->values + block->frames * ch);
        if (rc == Velkaron_ErrOverflowed) {
            // Stopped by the host and full at once: the last gap is
            // counted, and the ring's frames stay where they are.
            TakeGap(d, a, shared, !stopping);
            if (stopping) break;
            if (a.failed) break;
            continue;
        }
        if (rc != 0) {
            Fail(a, a.spec.kind == Kind::Counter ? "Velkaron_GetSamplingData" : "Velkaron_DioGetSamplingData", rc);
            break;
        }
        block->frames += count;
        a.read += count;
        // After every read, also one that filled its block: while the writer
        // is behind, every read fills one, and the ring's 32-bit total must
        // still be seen far more often than every 2^32 frames to unwrap.
        if (!UpdateCounts(a)) {
            Fail(a, "ring counts", -1);
            break;
        }
        if (block->frames == blockFrames) {
            handOver();
            continue;
        }
        if (stopping && a.fill == 0 && count == 0) break;  // drained
        if (Now() - blockStarted >= kBlockMaxAge) handOver();
        if (count == 0) Sleep(2);
    }
    handOver();
    if (block) a.blocks->PutFree(block);
    UpdateCounts(a);
    uint64_t board = 0;
    // Stopped at once, no read saw what the stop found: frames the stop
    // could not store (a full ring drops them) are a gap at the end, so
    // the board's count stays accounted for.
    if (BoardCount(d, a, board) && board > a.stored + a.lost) {
        Gap g;
        g.frames = board - a.stored - a.lost;
        g.fileFrame = a.stored;
        g.boardFrame = a.stored + a.lost;
        g.at = Now() - shared.start;
        RecordGap(a, g);
    }
    a.notDrained = a.stored > a.read ? a.stored - a.read : 0;
    a.readerDone = true;
}

void WriterLoop(Acquisition& a, Shared& shared) {
    for (;;) {
        Block* b = a.blocks->TakeFull(50);
        if (b) {
            if (!a.writeFailed) {
                bool ok = a.npy.Write(b->values, b->frames);
                if (ok && a.csv.File().IsOpen()) ok = a.csv.Write(b->values, b->frames, b->firstFrame);
                a.written = a.npy.Frames();
                if (!ok) {
                    a.writeError = a.npy.File().Failed() ? a.npy.File().Error() : a.csv.File().Error();
                    a.writeFailed = true;
                    shared.writeError = true;
                }
            }
            a.blocks->PutFree(b);
        }
        const int wanted = a.checkpointWanted.load();
        if (wanted != a.checkpointDone.load()) {
            if (!a.writeFailed) {
                // A file removed (or its folder) or made read-only may still
                // take writes here: found at a checkpoint, it ends the
                // recording as a write error.
                bool ok = a.npy.File().CheckInPlace();
                ok = ok && (!a.csv.File().IsOpen() || (a.csv.File().CheckInPlace() && a.csv.Flush()));
                // The header goes last: it then names only frames already in the file.
                ok = ok && a.npy.Checkpoint();
                if (!ok && !a.writeFailed) {
                    a.writeError = a.npy.File().Failed() ? a.npy.File().Error() : a.csv.File().Error();
                    a.writeFailed = true;
                    shared.writeError = true;
                }
            }
            a.checkpointFrames = a.npy.CheckpointFrames();
            a.checkpointDone = wanted;
        }
        if (!b && a.readerDone && a.blocks->FullCount() == 0) break;
    }
    // Valid files up to the last frame written, whatever happened.
    const bool npyOk = a.npy.Finish();
    const bool csvOk = !a.csv.File().IsOpen() || a.csv.Finish();
    a.written = a.npy.Frames();
    a.checkpointFrames = a.npy.CheckpointFrames();
    if ((!npyOk || !csvOk) && !a.writeFailed) {
        a.writeError = !npyOk ? a.npy.File().Error() : a.csv.File().Error();
        if (a.writeError.empty()) a.writeError = "finishing " + a.npy.File().Path() + " failed";
        a.writeFailed = true;
        shared.writeError = true;
    }
}

// ---- events ------------------------------------------------------------------

const char* EventKind(Kind k, int32_t queue, bool& reportsFrame) {
    reportsFrame = false;
    if (k == Kind::Counter) {
        if (queue == VELKARON_QUEUE_SAMPLING_STOP) return reportsFrame = true, "sampling_stop";
        if (queue == VELKARON_QUEUE_SAMPLING_COUNT) return reportsFrame = true, "sampling_count";
        if (queue < 8) return reportsFrame = true, "count_up";
        if (queue < 32) return "counter_error";
        return "carry_borrow";
    }
    switch (queue) {
    case VELKARON_QUEUE_INPUT_EDGE: return "input_edge";
    case VELKARON_QUEUE_TRIGGER_EDGE: return "trigger_edge";
    case VELKARON_QUEUE_TRANSFER: return "transfer";
    case VELKARON_QUEUE_DIO_COUNT: return "count";
    default: return "transfer_second";
    }
}

// A 32-bit frame count reported by an event, widened to the 64-bit frame
// nearest to `around`.
uint64_t Widen(uint32_t low, uint64_t around) {
    const uint64_t base = around & ~0xFFFFFFFFull;
    uint64_t best = base | low;
    for (const uint64_t c : {best - (1ull << 32), best + (1ull << 32)}) {
        const uint64_t dc = c > around ? c - around : around - c;
        const uint64_t db = best > around ? best - around : around - best;
        if (dc < db && c < (1ull << 63)) best = c;
    }
    return best;
}

void TakeEvents(Acquisition& a, Shared& shared) {
    const bool counter = a.spec.kind == Kind::Counter;
    const int32_t first = counter ? 0 : VELKARON_QUEUE_INPUT_EDGE;
    const int32_t last = counter ? VELKARON_QUEUE_SAMPLING_COUNT : VELKARON_QUEUE_DIO_COUNT;
    VelkaronEventRecord records[64];
    const double t = Now() - shared.start;
    for (int32_t q = first; q <= last; ++q) {
        for (;;) {
            int32_t taken = 0;
            if (Velkaron_GetMsg(a.spec.id, q, 64, &taken, records) != 0 || taken <= 0) break;
            for (int32_t i = 0; i < taken; ++i) {
                const VelkaronEventRecord& r = records[i];
                bool reportsFrame = false;
                const char* kind = EventKind(a.spec.kind, q, reportsFrame);
                char line[320];
                int n = std::snprintf(line, sizeof line,
                                      "{\"kind\": \"%s\", \"t\": %.3f, \"queue\": %ld, \"message\": \"0x%04lX\", "
                                      "\"wparam\": %lu, \"lparam\": %lu, ",
                                      kind, t, static_cast<long>(q), static_cast<unsigned long>(r.message),
                                      static_cast<unsigned long>(r.wParam), static_cast<unsigned long>(r.lParam));
                if (reportsFrame)
                    n += std::snprintf(line + n, sizeof line - n, "\"board_frame\": %llu, ",
                                       static_cast<unsigned long long>(Widen(r.lParam, a.boardFrames)));
                std::snprintf(line + n, sizeof line - n, "\"stored_when_taken\": %llu}",
                              static_cast<unsigned long long>(a.stored.load()));
                a.events.Add(line);
                ++a.eventsTaken;
            }
            if (taken < 64) break;
        }
    }
    std::vector<std::string> gapLines;
    {
        std::lock_guard<std::mutex> lock(a.gapsLock);
        gapLines.swap(a.gapLines);
    }
    for (const std::string& l : gapLines) a.events.Add(l);
}

void PumpMessages() { velkaron_tools::PumpWaitingMessages(); }

// Whether the output folder still stands, and was not made read-only since
// the start (`startAttributes`); false with the reason in `why`.
bool FolderInPlace(const std::string& folder, unsigned long startAttributes, std::string& why) {
    const DWORD now = GetFileAttributesA(folder.c_str());
    if (now == INVALID_FILE_ATTRIBUTES || !(now & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "the output folder " + folder + " is gone (removed or renamed)";
        return false;
    }
    if ((now & FILE_ATTRIBUTE_READONLY) && startAttributes != INVALID_FILE_ATTRIBUTES &&
        !(startAttributes & FILE_ATTRIBUTE_READONLY)) {
        why = "the output folder " + folder + " was made read-only: access denied";
        return false;
    }
    return true;
}

// ---- run.json ----------------------------------------------------------------

struct RunState {
    std::string state = "recording";
    std::string startUtc, endUtc;
    double seconds = 0;
    std::vector<Checkpoint> checkpoints;  // the last kCheckpointsListed
    uint64_t checkpointCount = 0;
    int exitCode = -1;
};

std::string WaveText(const Acquisition& a) {
    // The simulated boards run the sequence wave: value = frame x channels
    // + channel + param.
    return a.spec.kind == Kind::Counter ? "frame x channels + channel + param (modulo 2^32)"
                                        : "frame + param (modulo 2^32)";
}

std::string RunJson(const Config& config, const Drivers& drivers, std::vector<std::unique_ptr<Acquisition>>& acqs,
                    const RunState& run) {
    std::string j = "{\n";
    auto field = [&](const char* key, const std::string& value, bool comma = true) {
        j += "  \"" + std::string(key) + "\": " + value + (comma ? ",\n" : "\n");
    };
    field("recorder", JsonString("velkaron-record"));
    field("command", JsonString(config.command));
    field("state", JsonString(run.state));
    field("start_time_utc", JsonString(run.startUtc));
    field("end_time_utc", run.endUtc.empty() ? "null" : JsonString(run.endUtc));
    field("seconds_requested", config.seconds > 0 ? JsonNumber(config.seconds) : "null");
    field("seconds_recorded", JsonNumber(run.seconds));
    field("checkpoint_every_s", JsonNumber(config.checkpointSeconds));
    field("checkpoint_count", JsonNumber(static_cast<double>(run.checkpointCount)));
    j += "  \"checkpoints\": [";
    for (size_t i = 0; i < run.checkpoints.size(); ++i) {
        const Checkpoint& c = run.checkpoints[i];
        j += std::string(i ? "," : "") + "\n    {\"t\": " + JsonNumber(c.at) + ", \"utc\": " + JsonString(c.utc) +
             ", \"frames\": {";
        for (size_t k = 0; k < acqs.size() && k < c.frames.size(); ++k)
            j += std::string(k ? ", " : "") + JsonString(acqs[k]->name) + ": " +
                 JsonNumber(static_cast<double>(c.frames[k]));
        j += "}}";
    }
    j += "\n  ],\n";
    field("checkpoints_note",
          JsonString("the last checkpoints; at each, every .npy header was rewritten with the frames it "
                     "names, so an interrupted recording loads up to its last checkpoint"));
    uint64_t lostAll = 0, gapsAll = 0;
    std::vector<std::string> files = {"run.json"};
    j += "  \"acquisitions\": [";
    for (size_t k = 0; k < acqs.size(); ++k) {
        Acquisition& a = *acqs[k];
        const bool sim = a.rate > 0;
        std::lock_guard<std::mutex> lock(a.gapsLock);
        lostAll += a.lost;
        gapsAll += a.gapCount;
        files.push_back(a.npyName);
        if (!a.csvName.empty()) files.push_back(a.csvName);
        files.push_back(a.eventsName);
        std::string s = std::string(k ? "," : "") + "\n    {\n";
        auto f = [&](const char* key, const std::string& value) {
            s += "      \"" + std::string(key) + "\": " + value + ",\n";
        };
        f("name", JsonString(a.name));
        f("kind", JsonString(a.spec.kind == Kind::Counter ? "counter sampling" : "digital input"));
        f("board_id", JsonNumber(a.spec.id));
        f("channels", JsonNumber(a.spec.channels));
        f("simulated", sim ? "true" : "false");
        f(a.spec.kind == Kind::Counter ? "rate_frames_per_s" : "rate_values_per_s", sim ? JsonNumber(a.rate) : "null");
        f("ring_frames", JsonNumber(a.ringFrames));
        f("block_bytes", JsonNumber(static_cast<double>(a.blockBytes)));
        f("policy", JsonString("stop_when_full"));
        f("npy", JsonString(a.npyName));
        f("npy_layout", JsonString("frames x channels, int32, little-endian"));
        f("csv", a.csvName.empty() ? "null" : JsonString(a.csvName));
        f("csv_every", JsonNumber(config.csvEvery));
        f("events", JsonString(a.eventsName));
        if (sim) {
            s += "      \"channel_inputs\": [";
            for (int c = 0; c < a.spec.channels; ++c)
                s += std::string(c ? ", " : "") + "{\"channel\": " + JsonNumber(c) +
                     ", \"wave\": \"sequence\", \"param\": " + JsonNumber(a.waveParam) + "}";
            s += "],\n";
            f("param", JsonString("the simulated wave's constant: value = " + WaveText(a) +
                                  "; the board id x 2^24, so each board's values differ"));
        }
        f("frames_written", JsonNumber(static_cast<double>(a.written.load())));
        f("frames_at_last_checkpoint", JsonNumber(static_cast<double>(a.checkpointFrames.load())));
        f("board_frames", JsonNumber(static_cast<double>(a.boardFrames.load())));
        f("stored_frames", JsonNumber(static_cast<double>(a.stored.load())));
        f("lost_frames", JsonNumber(static_cast<double>(a.lost.load())));
        f("not_drained_frames", JsonNumber(static_cast<double>(a.notDrained)));
        f("accounting",
          JsonString("board_frames (the driver's running count) = stored_frames (the library's ring total) + "
                     "lost_frames; frames_written = stored_frames - not_drained_frames when no write failed"));
        f("gap_count", JsonNumber(static_cast<double>(a.gapCount)));
        s += "      \"gaps\": [";
        for (size_t g = 0; g < a.gaps.size(); ++g) {
            const Gap& gap = a.gaps[g];
            char text[200];
            std::snprintf(text, sizeof text,
                          "%s\n        {\"file_frame\": %llu, \"board_frame\": %llu, \"frames_lost\": %llu, "
                          "\"at_s\": %.3f, \"paused_s\": %.4f}",
                          g ? "," : "", static_cast<unsigned long long>(gap.fileFrame),
                          static_cast<unsigned long long>(gap.boardFrame), static_cast<unsigned long long>(gap.frames),
                          gap.at, gap.paused);
            s += text;
        }
        s += a.gaps.empty() ? "],\n" : "\n      ],\n";
        f("events_taken", JsonNumber(static_cast<double>(a.eventsTaken)));
        f("call_error", a.failure.empty() || !a.failed ? "null" : JsonString(a.failure));
        s += "      \"write_error\": " + (a.writeFailed ? JsonString(a.writeError) : std::string("null")) + "\n    }";
        j += s;
    }
    j += "\n  ],\n";
    field("gaps_note", JsonString("a gap: the ring filled (or the driver lapped its buffer) and the board was "
                                  "stopped; file_frame is the .npy row after which the board_frame's "
                                  "frames_lost frames are missing, paused_s how long the board was stopped"));
    field("lost_frames", JsonNumber(static_cast<double>(lostAll)));
    field("gap_count", JsonNumber(static_cast<double>(gapsAll)));
    field("simulated_drivers", JsonString(std::string(drivers.CounterSimulated() ? "KCNT.DLL " : "") +
                                          (drivers.DioSimulated() ? "KDIO.DLL" : "")));
    std::string list = "[";
    for (size_t i = 0; i < files.size(); ++i) list += (i ? ", " : "") + JsonString(files[i]);
    field("files", list + "]");
    field("exit_code", run.exitCode < 0 ? "null" : JsonNumber(run.exitCode));
    field("exit_meaning", run.exitCode < 0 ? "null" : JsonString(ExitMeaning(run.exitCode)), false);
    j += "}\n";
    return j;
}

// ---- set-up and teardown -------------------------------------------------------

bool Register(Acquisition& a, const Drivers& d) {
    int32_t window32 = 0;
    const int16_t id = a.spec.id;
    int32_t rc;
    if (a.spec.kind == Kind::Counter) {
        rc = Velkaron_Init(id, &window32, kQueueCapacity, kQueueCapacity, kQueueCapacity);
    } else {
        rc = Velkaron_DioInit(id, &window32, kQueueCapacity, kQueueCapacity, kQueueCapacity);
    }
    if (rc != 0) return Fail(a, a.spec.kind == Kind::Counter ? "Velkaron_Init" : "Velkaron_DioInit", rc), false;
    HWND window = nullptr;
    Velkaron_GetWinHandle(id, &window);
    a.window = window;
    return true;
}

bool SetUp(Acquisition& a, const Drivers& d, uint32_t markEvery) {
    const int16_t id = a.spec.id;
    int32_t rc;
    if (a.spec.kind == Kind::Counter) {
        if ((rc = Velkaron_CntNotifySamplingStop(id)) != 0) return Fail(a, "Velkaron_CntNotifySamplingStop", rc), false;
        if ((rc = Velkaron_CntNotifyCounterError(id)) != 0) return Fail(a, "Velkaron_CntNotifyCounterError", rc), false;
        if ((rc = Velkaron_CntNotifyCarryBorrow(id)) != 0) return Fail(a, "Velkaron_CntNotifyCarryBorrow", rc), false;
        if ((rc = Velkaron_CntNotifySamplingCount(id, static_cast<long>(markEvery))) != 0)
            return Fail(a, "Velkaron_CntNotifySamplingCount", rc), false;
        if (d.cntSetWave)
            for (int c = 0; c < a.spec.channels; ++c) d.cntSetWave(id, static_cast<int16_t>(c), 0, a.waveParam);
        rc = Velkaron_SamplingInit(id, static_cast<int16_t>(a.spec.channels),
                                   a.ringFrames * static_cast<uint32_t>(a.spec.channels), Velkaron_StopWhenFull);
        if (rc != 0) return Fail(a, "Velkaron_SamplingInit", rc), false;
    } else {
        if (d.dioNotifyTransfer && (rc = d.dioNotifyTransfer(id, a.window)) != 0)
            return Fail(a, "DioNotifyTransfer", rc), false;
        if (d.dioNotifyEdge && (rc = d.dioNotifyEdge(id, a.window)) != 0) return Fail(a, "DioNotifyEdge", rc), false;
        if (d.dioSetWave) d.dioSetWave(id, 0, a.waveParam);
        rc = Velkaron_DioDmSamplingInit(id, a.ringFrames, Velkaron_StopWhenFull);
        if (rc != 0) return Fail(a, "Velkaron_DioDmSamplingInit", rc), false;
    }
    a.setUp = true;
    return true;
}

void TearDown(Acquisition& a, const Drivers& d) {
    const int16_t id = a.spec.id;
    if (a.setUp) {
        if (a.spec.kind == Kind::Counter)
            Velkaron_SamplingTerm(id);
        else
            Velkaron_DioDmTerm(id, Velkaron_DioTermInput);
        a.setUp = false;
    }
    if (a.spec.kind == Kind::Counter) {
        Velkaron_CntNotifySamplingCount(id, 0);
    } else {
        if (d.dioNotifyTransfer) d.dioNotifyTransfer(id, nullptr);
        if (d.dioNotifyEdge) d.dioNotifyEdge(id, nullptr);
    }
}

} // namespace

const char* ExitMeaning(int code) {
    switch (code) {
    case ExitOk: return "recorded completely: lost 0";
    case ExitCallFailed: return "a library or driver call failed";
    case ExitBadOptions: return "bad options";
    case ExitGap: return "recorded with a gap: frames the board wrote were not stored (see gaps)";
    case ExitWriteError: return "a file could not be written (see write_error)";
    default: return "unknown";
    }
}

Drivers FindDrivers() {
    Drivers d;
    HMODULE kcnt = LoadLibraryA("KCNT.DLL");
    HMODULE kdio = LoadLibraryA("KDIO.DLL");
    d.counterDriver = kcnt != nullptr;
    d.dioDriver = kdio != nullptr;
    // Through void*: the found address has the type the name is known by.
    auto find = [](HMODULE m, const char* name) -> void* {
        return m ? reinterpret_cast<void*>(GetProcAddress(m, name)) : nullptr;
    };
    d.cntSetLive = reinterpret_cast<int32_t (*)(int16_t, double)>(find(kcnt, "CntSim_SetLive"));
    d.cntSetWave = reinterpret_cast<void (*)(int16_t, int16_t, int32_t, uint32_t)>(find(kcnt, "CntSim_SetWave"));
    d.dioSetLive = reinterpret_cast<int32_t (*)(int16_t, int16_t, double)>(find(kdio, "DioSim_SetLive"));
    d.dioSetWave = reinterpret_cast<void (*)(int16_t, int32_t, uint32_t)>(find(kdio, "DioSim_SetWave"));
    d.dioWritePointer = reinterpret_cast<int32_t (*)(int16_t, int16_t, uint32_t*, uint32_t*, uint32_t*)>(
        find(kdio, "DioDmGetWritePointer"));
    d.dioNotifyTransfer = reinterpret_cast<int32_t (*)(int16_t, void*)>(find(kdio, "DioNotifyTransfer"));
    d.dioNotifyEdge = reinterpret_cast<int32_t (*)(int16_t, void*)>(find(kdio, "DioNotifyEdge"));
    return d;
}

BlockPlan PlanBlocks(uint64_t ringBytes) {
    BlockPlan p;
    p.bytes = kMinBlockBytes;
    while (p.bytes < kMaxBlockBytes && p.bytes * 2 <= ringBytes / 8) p.bytes *= 2;
    const uint64_t pool = std::min(std::max(2 * ringBytes, kMinPoolBytes), kMaxPoolBytes);
    p.count = std::max(kMinBlocks, static_cast<size_t>(pool / p.bytes));
    return p;
}

uint32_t DefaultRingFrames(const Config& config, const AcquisitionSpec& spec, const Drivers& drivers) {
    const uint32_t ch = static_cast<uint32_t>(spec.channels);
    // One second at a simulated rate; otherwise 2 Mi values. At least 64 Ki
    // values, at most 64 Mi (256 MiB).
    double frames = 2097152.0 / ch;
    if (spec.kind == Kind::Counter && drivers.CounterSimulated()) frames = config.counterRate;
    if (spec.kind == Kind::Dio && drivers.DioSimulated()) frames = config.dioRate;
    frames = std::max(frames, 65536.0 / ch);
    frames = std::min(frames, 67108864.0 / ch);
    return static_cast<uint32_t>(frames);
}

Outcome Record(const Config& config, const Drivers& drivers, StopSignal& stop, const Tick& tick) {
    Outcome outcome;
    Shared shared;
    shared.stop = &stop;
    std::vector<std::unique_ptr<Acquisition>> acqs;
    RunState run;
    const std::string folder = config.out;
    outcome.runJson = folder + "/run.json";

    // The files first, before any board: a folder that cannot take them is
    // reported before anything runs.
    for (const AcquisitionSpec& spec : config.acquisitions) {
        auto a = std::make_unique<Acquisition>();
        a->spec = spec;
        a->name = std::string(KindName(spec.kind)) + std::to_string(spec.id);
        a->npyName = a->name + ".npy";
        a->eventsName = a->name + ".events.jsonl";
        if (config.csv)
            a->csvName = config.csvEvery > 1 ? a->name + "_every" + std::to_string(config.csvEvery) + ".csv"
                                             : a->name + ".csv";
        a->ringFrames = config.ringFrames ? config.ringFrames : DefaultRingFrames(config, spec, drivers);
        const bool sim = spec.kind == Kind::Counter ? drivers.CounterSimulated() : drivers.DioSimulated();
        a->rate = sim ? (spec.kind == Kind::Counter ? config.counterRate : config.dioRate) : 0;
        a->waveParam = static_cast<uint32_t>(spec.id) << 24;
        // Unbuffered: measured fastest here (docs/recorder.md), and a long
        // recording then does not fill the system's file cache.
        bool ok = a->npy.Create(folder + "/" + a->npyName, spec.channels, true) &&
                  a->events.Create(folder + "/" + a->eventsName);
        if (ok && config.csv) ok = a->csv.Create(folder + "/" + a->csvName, spec.channels, config.csvEvery);
        if (!ok) {
            const OutFile& bad = a->npy.File().Failed() ? a->npy.File()
                                 : a->events.File().Failed() ? a->events.File() : a->csv.File();
            Err(bad.Error());
            outcome.exitCode = ExitWriteError;
            return outcome;
        }
        const BlockPlan plan = PlanBlocks(uint64_t{a->ringFrames} * 4u * static_cast<uint32_t>(spec.channels));
        a->blockBytes = plan.bytes;
        a->blocks = std::make_unique<BlockQueue>(plan.count, plan.bytes / 4);
        acqs.push_back(std::move(a));
    }
    run.startUtc = UtcNow();
    std::string error;
    if (!WriteWholeFile(outcome.runJson, RunJson(config, drivers, acqs, run), error)) {
        Err(error);
        outcome.exitCode = ExitWriteError;
        return outcome;
    }

    // Boards: registered on this thread, which then pumps their windows.
    bool ok = true;
    size_t registered = 0;
    for (auto& a : acqs) {
        if (!Register(*a, drivers)) {
            ok = false;
            break;
        }
        ++registered;
        const uint32_t markEvery =
            config.markEvery ? config.markEvery
                             : static_cast<uint32_t>(a->rate > 0 ? std::max(1.0, a->rate) : 1000000.0);
        if (!SetUp(*a, drivers, markEvery)) {
            ok = false;
            break;
        }
    }

    Progress progress(config.progress);
    shared.start = Now();
    if (ok) {
        for (auto& a : acqs) {
            if (a->rate > 0) SetLive(drivers, *a, a->rate);
            const int32_t rc = StartBoard(*a);
            if (rc != 0) {
                Fail(*a, "start", rc);
                ok = false;
                break;
            }
        }
        for (auto& a : acqs) {
            Acquisition* p = a.get();
            p->writer = std::thread([p, &shared] { WriterLoop(*p, shared); });
            p->reader = std::thread([p, &drivers, &shared] { ReaderLoop(drivers, *p, shared); });
        }
    }
    if (!ok) stop.requests = 2;

    // Write errors found by this thread (the folder, run.json): the first is
    // named at the end.
    std::string mainError;
    auto mainWriteError = [&](const std::string& text) {
        if (mainError.empty()) mainError = text;
        shared.writeError = true;
    };
    const unsigned long folderAttributes = GetFileAttributesA(folder.c_str());
    double nextTick = 1.0;
    double lastTick = 0.0;
    double nextCheckpoint = config.checkpointSeconds;
    int checkpointSeq = 0;
    bool stopAnnounced = false;
    auto allReadersDone = [&] {
        for (auto& a : acqs)
            if (a->reader.joinable() && !a->readerDone) return false;
        return true;
    };
    auto takeCheckpoint = [&](double elapsed) {
        ++checkpointSeq;
        for (auto& a : acqs) a->checkpointWanted = checkpointSeq;
        const double until = Now() + 2.0;
        for (auto& a : acqs)
            while (a->writer.joinable() && a->checkpointDone.load() != checkpointSeq && Now() < until) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
                PumpMessages();
            }
        Checkpoint c;
        c.at = elapsed;
        c.utc = UtcNow();
        for (auto& a : acqs) {
            c.frames.push_back(a->checkpointFrames);
            a->events.Flush();
            // Named with its acquisition's errors at the end.
            if (!a->events.File().CheckInPlace()) shared.writeError = true;
        }
        std::string gone;
        if (!FolderInPlace(folder, folderAttributes, gone)) mainWriteError(gone);
        run.checkpoints.push_back(c);
        if (run.checkpoints.size() > kCheckpointsListed) run.checkpoints.erase(run.checkpoints.begin());
        ++run.checkpointCount;
        run.seconds = elapsed;
        std::string e;
        if (!WriteWholeFile(outcome.runJson, RunJson(config, drivers, acqs, run), e)) mainWriteError(e);
    };

    while (ok || !allReadersDone()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpMessages();
        for (auto& a : acqs) TakeEvents(*a, shared);
        const double elapsed = Now() - shared.start;
        if (config.seconds > 0 && elapsed >= config.seconds && stop.requests == 0) stop.requests = 1;
        bool failedNow = shared.writeError.load();
        for (auto& a : acqs) failedNow = failedNow || a->failed;
        if (failedNow && stop.requests < 2) stop.requests = 2;
        if (stop.requests > 0 && !stopAnnounced) {
            stopAnnounced = true;
            if (config.seconds <= 0 || elapsed < config.seconds) progress.Note(stop.requests >= 2 ? "stopping at once"
                                                                                              : "stopping: draining the rings");
        }
        if (allReadersDone()) break;
        if (elapsed >= nextCheckpoint && stop.requests == 0) {
            takeCheckpoint(elapsed);
            nextCheckpoint += config.checkpointSeconds;
        }
        if (elapsed >= nextTick) {
            std::vector<ProgressItem> items;
            uint64_t bytes = 0, lost = 0;
            for (auto& a : acqs) {
                ProgressItem item;
                item.name = (a->spec.kind == Kind::Counter ? "c" : "d") + std::to_string(a->spec.id);
                const uint64_t stored = a->stored;
                item.framesPerSecond = static_cast<double>(stored - a->lastProgressStored) / (elapsed - lastTick);
                a->lastProgressStored = stored;
                item.fill = a->ringFrames ? static_cast<double>(a->fill) / a->ringFrames : 0;
                items.push_back(item);
                bytes += a->written * 4ull * static_cast<uint64_t>(a->spec.channels);
                lost += a->lost;
            }
            progress.Line(elapsed, items, static_cast<double>(bytes), lost, run.checkpointCount);
            if (tick) tick(elapsed);
            lastTick = elapsed;
            nextTick += 1.0;
        }
    }

    for (auto& a : acqs) {
        if (a->reader.joinable()) a->reader.join();
        if (a->writer.joinable()) a->writer.join();
    }
    run.seconds = Now() - shared.start;
    run.endUtc = UtcNow();

    // The boards: the stop notifications arrive, then everything goes.
    const double settle = Now() + 0.2;
    while (Now() < settle) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        PumpMessages();
    }
    for (auto& a : acqs) TakeEvents(*a, shared);
    for (size_t i = 0; i < acqs.size(); ++i) {
        Acquisition& a = *acqs[i];
        if (i < registered) TearDown(a, drivers);
        VelkaronEventRecord newest;
        for (int32_t q = 0; q < VELKARON_QUEUE_COUNT; ++q) Velkaron_GetMsgCount(a.spec.id, q, &a.queueTotals[q], &newest);
    }
    PumpMessages();
    for (size_t i = 0; i < registered; ++i) Velkaron_Term(acqs[i]->spec.id);

    // The outcome, worst first.
    bool callFailed = false, writeFailed = false;
    for (auto& a : acqs) {
        if (!a->events.Finish() && !a->writeFailed) {
            a->writeError = a->events.File().Error();
            a->writeFailed = true;
        }
        if (a->failed) {
            callFailed = true;
            Err(a->failure);
        }
        if (a->writeFailed) {
            writeFailed = true;
            Err(a->writeError);
        }
        outcome.framesWritten += a->written;
        outcome.bytesWritten += a->written * 4ull * static_cast<uint64_t>(a->spec.channels);
        outcome.lostFrames += a->lost;
        outcome.gaps += a->gapCount;
    }
    if (!mainError.empty()) {
        writeFailed = true;
        Err(mainError);
    }
    outcome.seconds = run.seconds;
    outcome.exitCode = writeFailed ? ExitWriteError : callFailed ? ExitCallFailed : outcome.gaps ? ExitGap : ExitOk;
    run.exitCode = outcome.exitCode;
    run.state = writeFailed ? "ended by a write error"
                : callFailed ? "ended by a failed call"
                : stop.requests >= 2 ? "stopped at once (second stop request)"
                : "complete";
    std::string e;
    if (!WriteWholeFile(outcome.runJson, RunJson(config, drivers, acqs, run), e)) {
        Err(e);
        outcome.exitCode = ExitWriteError;
    }

    // The summary.
    std::vector<SummaryRow> rows;
    for (auto& a : acqs) {
        SummaryRow r;
        r.name = a->name;
        r.file = a->npyName;
        r.frames = a->written;
        r.boardFrames = a->boardFrames;
        r.lost = a->lost;
        r.gaps = a->gapCount;
        r.notDrained = a->stored > a->written ? a->stored - a->written : 0;
        rows.push_back(r);
    }
    progress.Summary(run.seconds, rows, folder, ExitMeaning(outcome.exitCode));
    return outcome;
}

} // namespace record
