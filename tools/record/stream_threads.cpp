#include "stream_threads.h"

#include <windows.h>

#include "accounting.h"
#include "board_kinds.h"

namespace record {

namespace {

// A block waiting this long is handed over part-full, so slow acquisitions
// reach the file (and the checkpoints) too.
constexpr double kBlockMaxAge = 0.25;

// The block the reader fills, and the board's state as the reader sees it.
class Reader {
public:
    Reader(const Drivers& d, Acquisition& a, RunControl& run)
        : d_(d), a_(a), run_(run), channels_(static_cast<size_t>(a.spec.channels)),
          blockFrames_(a.blockBytes / (4 * channels_)) {}

    // One step of the loop; false when the reading is over.
    bool Step() {
        if (!AnswerStopRequests()) return false;
        if (!block_ && !TakeBlock()) return true;  // the writer is behind: the ring takes up the slack
        uint32_t count = static_cast<uint32_t>(blockFrames_ - block_->frames);
        const int32_t rc = a_.ops->read(a_.spec.id, &count, block_->values + block_->frames * channels_);
        if (rc == Velkaron_ErrOverflowed) {
            // Stopped by the host and full at once: the last gap is
            // counted, and the ring's frames stay where they are.
            StopMeasureRestart(d_, a_, run_, !stopping_);
            return !stopping_ && !a_.callFailure.Noted();
        }
        if (rc != 0) return NoteCallFailure(a_, a_.ops->readCall, rc), false;
        block_->frames += count;
        a_.read += count;
        // After every read, also one that filled its block: while the writer
        // is behind, every read fills one, and the ring's 32-bit total must
        // still be seen far more often than every 2^32 frames to unwrap.
        if (!UpdateRingCounts(a_)) return NoteCallFailure(a_, "ring counts", -1), false;
        if (block_->frames == blockFrames_) {
            HandOver();
            return true;
        }
        if (stopping_ && a_.fill == 0 && count == 0) return false;  // drained
        if (Now() - blockStarted_ >= kBlockMaxAge) HandOver();
        if (count == 0) Sleep(2);
        return true;
    }

    void Finish() {
        HandOver();
        if (block_) a_.blocks->PutFree(block_);
        block_ = nullptr;
    }

private:
    // The first stop request stops the board and lets the ring drain; a
    // second, a write error or a failed call stops it and ends the reading.
    bool AnswerStopRequests() {
        const int requests = run_.stop->requests.load();
        const bool quit = requests >= 2 || run_.writeError || a_.callFailure.Noted();
        if (quit || (requests >= 1 && !stopping_)) {
            const int32_t rc = a_.ops->stop(a_.spec.id);
            if (rc != 0) NoteCallFailure(a_, "stop", rc);
            a_.ops->setLive(d_, a_.spec.id, 0.0);
            stopping_ = true;
        }
        return !quit;
    }
    bool TakeBlock() {
        block_ = a_.blocks->TakeFree(20);
        if (!block_) return false;
        block_->firstFrame = a_.read;
        blockStarted_ = Now();
        return true;
    }
    void HandOver() {
        if (block_ && block_->frames) {
            a_.blocks->PutFull(block_);
            block_ = nullptr;
        }
    }

    const Drivers& d_;
    Acquisition& a_;
    RunControl& run_;
    const size_t channels_;
    const uint64_t blockFrames_;
    Block* block_ = nullptr;
    double blockStarted_ = 0;
    bool stopping_ = false;  // the board is stopped; the ring drains
};

// The .npy header rewritten with the frames the system has taken, after
// the CSV's rows: a file removed (or its folder) or made read-only may
// still take writes, so each is checked in place first.
void AnswerCheckpoint(Acquisition& a, RunControl& run) {
    const int wanted = a.checkpointWanted.load();
    if (wanted == a.checkpointDone.load()) return;
    if (!a.writeFailure.Noted()) {
        bool ok = a.npy.File().CheckInPlace();
        ok = ok && (!a.csv.File().IsOpen() || (a.csv.File().CheckInPlace() && a.csv.Flush()));
        // The header goes last: it then names only frames already in the file.
        ok = ok && a.npy.Checkpoint();
        if (!ok) NoteWriteFailure(a, run, a.npy.File().Failed() ? a.npy.File().Error() : a.csv.File().Error());
    }
    a.checkpointFrames = a.npy.CheckpointFrames();
    a.checkpointDone = wanted;
}

void WriteBlock(Acquisition& a, RunControl& run, const Block& b) {
    if (a.writeFailure.Noted()) return;
    bool ok = a.npy.Write(b.values, b.frames);
    if (ok && a.csv.File().IsOpen()) ok = a.csv.Write(b.values, b.frames, b.firstFrame);
    a.written = a.npy.Frames();
    if (!ok) NoteWriteFailure(a, run, a.npy.File().Failed() ? a.npy.File().Error() : a.csv.File().Error());
}

} // namespace

void ReadRing(const Drivers& d, Acquisition& a, RunControl& run) {
    Reader reader(d, a, run);
    while (reader.Step()) {
    }
    reader.Finish();
    KeepEndGap(d, a, run);
    a.notDrained = a.stored > a.read ? a.stored - a.read : 0;
    a.readerDone = true;
}

void WriteBlocks(Acquisition& a, RunControl& run) {
    for (;;) {
        Block* b = a.blocks->TakeFull(50);
        if (b) {
            WriteBlock(a, run, *b);
            a.blocks->PutFree(b);
        }
        AnswerCheckpoint(a, run);
        if (!b && a.readerDone && a.blocks->FullCount() == 0) break;
    }
    // Valid files up to the last frame written, whatever happened.
    const bool npyOk = a.npy.Finish();
    const bool csvOk = !a.csv.File().IsOpen() || a.csv.Finish();
    a.written = a.npy.Frames();
    a.checkpointFrames = a.npy.CheckpointFrames();
    if (!npyOk || !csvOk) {
        std::string error = !npyOk ? a.npy.File().Error() : a.csv.File().Error();
        if (error.empty()) error = "finishing " + a.npy.File().Path() + " failed";
        NoteWriteFailure(a, run, error);
    }
}

} // namespace record
