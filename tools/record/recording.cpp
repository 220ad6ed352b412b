#include "recording.h"

#include <windows.h>

#include <algorithm>

#include "accounting.h"
#include "acquisition.h"
#include "board_kinds.h"
#include "boards.h"
#include "events.h"
#include "progress.h"
#include "driver_search.h"
#include "sim_controls.h"
#include "find_export.h"
#include "json_file.h"
#include "unicode_names.h"
#include "pump_waiting.h"
#include "run_json.h"
#include "stream_threads.h"

namespace record {

namespace {

// Blocks handed from reader to writer. A block is one read out of the ring
// and one write to the file, so at hundreds of MB/s its size sets how many
// calls a second both threads make (docs/recorder.md has the figures):
// sized from the ring, an eighth of it, 1..8 MiB, a power of two.
// Together they hold twice the ring (at least 16 MiB, at most 512 MiB):
// with the ring, the buffering that carries a constant rate through the
// seconds when the disk writes slower than its average, once the system's
// file cache is full; a slow acquisition holds little memory.
constexpr size_t kMinBlockBytes = 1u << 20;
constexpr size_t kMaxBlockBytes = 8u << 20;
constexpr size_t kMinBlocks = 8;
constexpr uint64_t kMinPoolBytes = 16u << 20;
constexpr uint64_t kMaxPoolBytes = 512u << 20;
// How long the boards' last notifications are waited for at the end.
constexpr double kSettleSeconds = 0.2;
// Tries of a run.json replace, and the pause between them.
constexpr int kRunJsonTries = 10;
constexpr uint32_t kRunJsonRetryMs = 25;

void Err(const std::string& text) { ErrorLine(text); }

void PumpMessages() { velkaron_tools::PumpWaitingMessages(); }
void WaitAndPump(uint32_t ms) { velkaron_tools::WaitPumping(ms); }

// Whether the output folder still stands, and was not made read-only since
// the start (`startAttributes`); false with the reason in `why`.
bool FolderInPlace(const std::string& folder, unsigned long startAttributes, std::string& why) {
    const DWORD now = GetFileAttributesW(velkaron_tools::Utf8ToWide(folder).c_str());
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

std::string MiB(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// One recording from its files to its summary, each step a member.
class Session {
public:
    Session(const Config& config, const Drivers& drivers, StopSignal& stop, const Tick& tick)
        : config_(config), drivers_(drivers), tick_(tick), folder_(config.out), progress_(config.progress) {
        control_.stop = &stop;
        outcome_.runJson = folder_ + "/run.json";
    }

    Outcome Run() {
        // Memory and files first, before any board: what cannot be had is
        // reported before anything runs.
        if (!DescribeAcquisitions() || !MakeBlocks() || !CreateFiles() || !WriteFirstRunJson()) return outcome_;
        StartBoards();
        Watch();
        JoinThreads();
        ReleaseBoards();
        Conclude();
        PrintSummary();
        return outcome_;
    }

private:
    bool DescribeAcquisitions();
    bool MakeBlocks();
    bool CreateFiles();
    bool WriteFirstRunJson();
    void StartBoards();
    void Watch();
    bool ReadersDone() const;
    void AnswerStopRequests(double elapsed);
    void TakeCheckpoint(double elapsed);
    void ShowProgress(double elapsed);
    void JoinThreads();
    void ReleaseBoards();
    void Conclude();
    void PrintSummary();
    // Whole or not at all: a failed write leaves the last run.json. A
    // reader that holds it open without sharing its removal (a script
    // polling it) makes a replace fail for a moment: tried again for a
    // while before it counts as a write error.
    bool WriteRunJson(std::string& error) {
        const nlohmann::ordered_json json = RunJson(config_, drivers_, acqs_, run_);
        for (int attempt = 1;; ++attempt) {
            if (velkaron_tools::WriteJsonFile(outcome_.runJson, json, error)) return true;
            if (attempt == kRunJsonTries) return false;
            WaitAndPump(kRunJsonRetryMs);
        }
    }
    void MainWriteError(const std::string& text) {
        if (mainError_.empty()) mainError_ = text;
        control_.writeError = true;
    }
    bool Refuse(int exitCode, const std::string& text) {
        Err(text);
        outcome_.exitCode = exitCode;
        return false;
    }

    const Config& config_;
    const Drivers& drivers_;
    const Tick& tick_;
    const std::string folder_;
    RunControl control_;
    Acquisitions acqs_;
    RunRecord run_;
    Progress progress_;
    Outcome outcome_;
    std::string mainError_;  // the first write error this thread met (the folder, run.json)
    unsigned long folderAttributes_ = 0;
    bool stopAnnounced_ = false;
    double lastTick_ = 0;
};

bool Session::DescribeAcquisitions() {
    for (const AcquisitionSpec& spec : config_.acquisitions) {
        auto a = std::make_unique<Acquisition>();
        a->spec = spec;
        a->ops = &OpsOf(spec.kind);
        a->name = a->ops->name + std::to_string(spec.id);
        a->npyName = a->name + ".npy";
        a->eventsName = a->name + ".events.jsonl";
        if (config_.csv)
            a->csvName = config_.csvEvery > 1 ? a->name + "_every" + std::to_string(config_.csvEvery) + ".csv"
                                              : a->name + ".csv";
        a->ringFrames = config_.ringFrames ? config_.ringFrames : DefaultRingFrames(config_, spec, drivers_);
        a->rate = a->ops->simulated(drivers_) ? config_.*(a->ops->rate) : 0;
        a->waveParam = static_cast<uint32_t>(spec.id) << 24;
        acqs_.push_back(std::move(a));
    }
    return true;
}

bool Session::MakeBlocks() {
    for (auto& a : acqs_) {
        const BlockPlan plan = PlanBlocks(uint64_t{a->ringFrames} * 4u * static_cast<uint32_t>(a->spec.channels));
        a->blockBytes = plan.bytes;
        a->blocks = std::make_unique<BlockQueue>(plan.count, plan.bytes / 4, config_.blockMemory);
        if (a->blocks->Allocated() < plan.count)
            return Refuse(ExitNoMemory, "not enough memory: " + a->name + " needs " + MiB(plan.count * plan.bytes) +
                                            " of blocks between its reader and writer, " +
                                            MiB(a->blocks->Allocated() * plan.bytes) +
                                            " could be had; a smaller --ring needs less");
    }
    return true;
}

bool Session::CreateFiles() {
    for (auto& a : acqs_) {
        // Unbuffered: measured fastest here (docs/recorder.md), and a long
        // recording then does not fill the system's file cache.
        bool ok = a->npy.Create(folder_ + "/" + a->npyName, a->spec.channels, true) &&
                  a->events.Create(folder_ + "/" + a->eventsName);
        if (ok && config_.csv) ok = a->csv.Create(folder_ + "/" + a->csvName, a->spec.channels, config_.csvEvery);
        if (!ok) {
            const OutFile& bad = a->npy.File().Failed()      ? a->npy.File()
                                 : a->events.File().Failed() ? a->events.File()
                                                             : a->csv.File();
            return Refuse(ExitWriteError, bad.Error());
        }
    }
    return true;
}

bool Session::WriteFirstRunJson() {
    run_.started = CheckpointNow(0, acqs_);
    std::string error;
    if (!WriteRunJson(error)) return Refuse(ExitWriteError, error);
    folderAttributes_ = GetFileAttributesW(velkaron_tools::Utf8ToWide(folder_).c_str());
    return true;
}

// Registered on this thread, which then pumps their windows; each board
// set up before any starts. Only a started board gets its reader and
// writer: one that failed to start has nothing to stop or read.
void Session::StartBoards() {
    bool ok = true;
    for (auto& a : acqs_) {
        const uint32_t markEvery =
            config_.markEvery ? config_.markEvery
                              : static_cast<uint32_t>(a->rate > 0 ? std::max(1.0, a->rate) : 1000000.0);
        ok = RegisterBoard(*a) && SetUpBoard(*a, drivers_, markEvery);
        if (!ok) break;
    }
    control_.start = Now();
    run_.started = CheckpointNow(0, acqs_);
    for (auto& a : acqs_) {
        if (!ok || !(ok = StartBoard(*a, drivers_))) break;
        Acquisition* p = a.get();
        p->writer = std::thread([this, p] { WriteBlocks(*p, control_); });
        p->reader = std::thread([this, p] { ReadRing(drivers_, *p, control_); });
    }
    if (!ok) control_.stop->requests = 2;
}

bool Session::ReadersDone() const {
    for (const auto& a : acqs_)
        if (a->reader.joinable() && !a->readerDone) return false;
    return true;
}

void Session::Watch() {
    double nextTick = 1.0;
    double nextCheckpoint = config_.checkpointSeconds;
    while (!ReadersDone()) {
        WaitAndPump(10);
        for (auto& a : acqs_) TakeEvents(drivers_, *a, control_);
        const double elapsed = Now() - control_.start;
        AnswerStopRequests(elapsed);
        if (ReadersDone()) break;
        if (elapsed >= nextCheckpoint && control_.stop->requests == 0) {
            TakeCheckpoint(elapsed);
            nextCheckpoint += config_.checkpointSeconds;
        }
        if (elapsed >= nextTick) {
            ShowProgress(elapsed);
            nextTick += 1.0;
        }
    }
}

// The requested seconds ending, a failed call or a write error stop the
// recording as a stop request would (the last two at once).
void Session::AnswerStopRequests(double elapsed) {
    std::atomic<int>& requests = control_.stop->requests;
    if (config_.seconds > 0 && elapsed >= config_.seconds && requests == 0) requests = 1;
    bool failed = control_.writeError.load();
    for (auto& a : acqs_) failed = failed || a->callFailure.Noted();
    if (failed && requests < 2) requests = 2;
    if (requests > 0 && !stopAnnounced_) {
        stopAnnounced_ = true;
        if (config_.seconds <= 0 || elapsed < config_.seconds)
            progress_.Note(requests >= 2 ? "stopping at once" : "stopping: draining the rings");
    }
}

// Every writer rewrites its headers (waited for two seconds at most), the
// events files are flushed, and run.json is rewritten with what they name.
void Session::TakeCheckpoint(double elapsed) {
    const int seq = static_cast<int>(run_.checkpointCount) + 1;
    for (auto& a : acqs_) a->checkpointWanted = seq;
    const double until = Now() + 2.0;
    for (auto& a : acqs_)
        while (a->writer.joinable() && a->checkpointDone.load() != seq && Now() < until) WaitAndPump(2);
    for (auto& a : acqs_) {
        uint64_t board = 0;
        if (!a->readerDone && a->started) ReadBoardCount(drivers_, *a, board);
        a->events.Flush();
        // Named with its acquisition's errors at the end.
        if (!a->events.File().CheckInPlace()) control_.writeError = true;
    }
    std::string why;
    if (!FolderInPlace(folder_, folderAttributes_, why)) MainWriteError(why);
    run_.checkpoints.push_back(CheckpointNow(elapsed, acqs_));
    if (run_.checkpoints.size() > kCheckpointsListed) run_.checkpoints.erase(run_.checkpoints.begin());
    ++run_.checkpointCount;
    run_.seconds = elapsed;
    std::string error;
    if (!WriteRunJson(error)) MainWriteError(error);
}

void Session::ShowProgress(double elapsed) {
    std::vector<ProgressItem> items;
    uint64_t bytes = 0, lost = 0;
    for (auto& a : acqs_) {
        ProgressItem item;
        item.name = a->ops->tag + std::to_string(a->spec.id);
        const uint64_t stored = a->stored;
        item.framesPerSecond = static_cast<double>(stored - a->lastProgressStored) / (elapsed - lastTick_);
        a->lastProgressStored = stored;
        item.fill = a->ringFrames ? static_cast<double>(a->fill) / a->ringFrames : 0;
        items.push_back(item);
        bytes += a->written * 4ull * static_cast<uint64_t>(a->spec.channels);
        lost += a->lost;
    }
    progress_.Line(elapsed, items, static_cast<double>(bytes), lost, run_.checkpointCount);
    if (tick_) tick_(elapsed);
    lastTick_ = elapsed;
}

void Session::JoinThreads() {
    for (auto& a : acqs_) {
        if (a->reader.joinable()) a->reader.join();
        if (a->writer.joinable()) a->writer.join();
    }
    run_.seconds = Now() - control_.start;
    run_.ended = CheckpointNow(run_.seconds, acqs_);
}

// The stop notifications arrive, are taken, then everything goes.
void Session::ReleaseBoards() {
    const double settle = Now() + kSettleSeconds;
    while (Now() < settle) WaitAndPump(10);
    for (auto& a : acqs_) {
        TakeEvents(drivers_, *a, control_);
        if (a->registered) TearDownBoard(*a, drivers_);
        VelkaronEventRecord newest;
        for (int32_t q = 0; q < VELKARON_QUEUE_COUNT; ++q)
            Velkaron_GetMsgCount(a->spec.id, q, &a->queueTotals[q], &newest);
    }
    PumpMessages();
    for (auto& a : acqs_)
        if (a->registered) Velkaron_Term(a->spec.id);
}

// The outcome, worst first, and the last run.json.
void Session::Conclude() {
    bool callFailed = false, writeFailed = false;
    for (auto& a : acqs_) {
        if (!a->events.Finish()) a->writeFailure.Note(a->events.File().Error());
        if (a->callFailure.Noted()) callFailed = true, Err(a->callFailure.Text());
        if (a->writeFailure.Noted()) writeFailed = true, Err(a->writeFailure.Text());
        outcome_.framesWritten += a->written;
        outcome_.bytesWritten += a->written * 4ull * static_cast<uint64_t>(a->spec.channels);
        outcome_.lostFrames += a->lost;
        outcome_.gaps += a->gapCount;
    }
    if (!mainError_.empty()) writeFailed = true, Err(mainError_);
    outcome_.seconds = run_.seconds;
    outcome_.exitCode = writeFailed  ? ExitWriteError
                        : callFailed ? ExitCallFailed
                        : outcome_.gaps ? ExitGap
                                        : ExitOk;
    run_.exitCode = outcome_.exitCode;
    run_.state = writeFailed                      ? "ended by a write error"
                 : callFailed                     ? "ended by a failed call"
                 : control_.stop->requests >= 2   ? "stopped at once (second stop request)"
                                                  : "complete";
    std::string error;
    if (!WriteRunJson(error)) {
        Err(error);
        outcome_.exitCode = ExitWriteError;
    }
}

void Session::PrintSummary() {
    std::vector<SummaryRow> rows;
    for (auto& a : acqs_) {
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
    progress_.Summary(run_.seconds, rows, folder_, ExitMeaning(outcome_.exitCode));
}

} // namespace

void* BlockMemory::TakePages(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void BlockMemory::GivePages(void* block) { VirtualFree(block, 0, MEM_RELEASE); }

const char* ExitMeaning(int code) {
    switch (code) {
    case ExitOk: return "recorded completely: lost 0";
    case ExitCallFailed: return "a library or driver call failed";
    case ExitBadOptions: return "bad options";
    case ExitGap: return "recorded with a gap: frames the board wrote were not stored (see gaps)";
    case ExitWriteError: return "a file could not be written (see write_error)";
    case ExitNoMemory: return "not enough memory for the blocks between reader and writer";
    default: return "unknown";
    }
}

Drivers FindDrivers() {
    Drivers d;
    const velkaron_tools::DriverSearch kcnt = velkaron_tools::FindDriver(L"KCNT.DLL");
    const velkaron_tools::DriverSearch kdio = velkaron_tools::FindDriver(L"KDIO.DLL");
    d.counterDriver = kcnt.outcome == velkaron_tools::DriverSearch::Loaded;
    d.dioDriver = kdio.outcome == velkaron_tools::DriverSearch::Loaded;
    d.counterError = kcnt.error;
    d.dioError = kdio.error;
    d.cntSetLive = VELKARON_FIND_EXPORT(kcnt.module, CntSim_SetLive);
    d.cntSetWave = VELKARON_FIND_EXPORT(kcnt.module, CntSim_SetWave);
    d.dioSetLive = VELKARON_FIND_EXPORT(kdio.module, DioSim_SetLive);
    d.dioSetWave = VELKARON_FIND_EXPORT(kdio.module, DioSim_SetWave);
    d.dioWritePointer = VELKARON_FIND_EXPORT(kdio.module, DioDmGetWritePointer);
    d.dioNotifyTransfer = VELKARON_FIND_EXPORT(kdio.module, DioNotifyTransfer);
    d.dioNotifyEdge = VELKARON_FIND_EXPORT(kdio.module, DioNotifyEdge);
    if (!velkaron_tools::CounterControlsAnswer(d.cntSetLive)) d.cntSetLive = nullptr;
    if (!velkaron_tools::DioControlsAnswer(d.dioSetLive)) d.dioSetLive = nullptr;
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
    const KindOps& ops = OpsOf(spec.kind);
    // One second at a simulated rate; otherwise 2 Mi values. At least 64 Ki
    // values, at most 64 Mi (256 MiB).
    double frames = ops.simulated(drivers) ? config.*(ops.rate) : 2097152.0 / ch;
    frames = std::max(frames, 65536.0 / ch);
    frames = std::min(frames, 67108864.0 / ch);
    return static_cast<uint32_t>(frames);
}

Outcome Record(const Config& config, const Drivers& drivers, StopSignal& stop, const Tick& tick) {
    return Session(config, drivers, stop, tick).Run();
}

} // namespace record
