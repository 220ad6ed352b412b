#include "conform_session.h"

#include "pump_waiting.h"
#include "result_text.h"

#include <cstdio>

#include "conform_position.h"

namespace conform {

namespace {

// A driver that writes on after its stop answered is waited for this long
// (active seconds) to become quiet before its buffer is released.
constexpr double kReleaseQuietLimit = 20.0;

// Whether the board's driver is quiet before its buffer is released: at
// once, unless it wrote after a stop before; then once its position stayed
// put (waited for even after Ctrl-C: the buffer is freed next).
bool QuietBeforeRelease(const Session& s, BoardState& board, const ReadPosition& read) {
    if (board.keepBuffer) return false;
    if (!board.writesAfterStop) return true;
    Position now;
    if (read(now) != 0) return true;
    const Quiet q = WaitQuiet(read, now, s.waits, kReleaseQuietLimit, true);
    board.keepBuffer = !q.quiet;
    return q.quiet;
}

} // namespace

void Interrupt::Request() {
    requested_.store(true);
    AcquireSRWLockExclusive(&lock_);
    if (session_) StopBoards(*session_);
    ReleaseSRWLockExclusive(&lock_);
}

void Interrupt::Attach(Session* s) {
    AcquireSRWLockExclusive(&lock_);
    session_ = s;
    ReleaseSRWLockExclusive(&lock_);
}

void Waits::Pump() const { velkaron_tools::PumpWaitingMessages(); }

bool Waits::PumpFor(double seconds) const {
    PumpUntil(seconds, [] { return false; });
    return !Interrupted();
}

void StopBoards(Session& s) {
    const VelkaronApi& v = s.libs.v;
    if (s.counter.running.exchange(false)) v.CntSamplingStop(s.options.counterId);
    if (s.dio.running.exchange(false)) v.DioDmTransferStop(s.options.dioId, Velkaron_DirInput);
    if (s.dio.outputRunning.exchange(false))
        v.DioDmTransferStop(s.options.dioId, Velkaron_DirOutput);
}

void ReleaseBoards(Session& s) {
    StopBoards(s);
    const VelkaronApi& v = s.libs.v;
    const int16_t cid = s.options.counterId;
    const int16_t did = s.options.dioId;
    if (s.counter.live && s.libs.sim.CntSetLive) s.libs.sim.CntSetLive(cid, 0.0);
    s.counter.live = false;
    if (s.dio.live && s.libs.sim.DioSetLive) {
        s.libs.sim.DioSetLive(did, Velkaron_DirInput, 0.0);
        s.libs.sim.DioSetLive(did, Velkaron_DirOutput, 0.0);
    }
    s.dio.live = false;
    if (s.dio.windowsHanded) {
        if (s.libs.d.DioNotifyEdge) s.libs.d.DioNotifyEdge(did, nullptr);
        if (s.libs.d.DioNotifyTransfer) s.libs.d.DioNotifyTransfer(did, nullptr);
        if (s.libs.d.DioNotifyCount) s.libs.d.DioNotifyCount(did, Velkaron_DirInput, 0, nullptr);
        s.dio.windowsHanded = false;
    }
    const ReadPosition counterAt = [&](Position& p) {
        return v.CntGetSamplingWritePointer(cid, &p.writePointer, &p.count, &p.carry);
    };
    const ReadPosition inputAt = [&](Position& p) {
        return s.libs.d.DioDmGetWritePointer(did, Velkaron_DirInput, &p.writePointer, &p.count,
                                            &p.carry);
    };
    if (s.counter.setUp && QuietBeforeRelease(s, s.counter, counterAt)) {
        v.SamplingTerm(cid);
        s.counter.setUp = false;
    }
    if (s.dio.setUp && QuietBeforeRelease(s, s.dio, inputAt)) {
        v.DioDmTerm(did, Velkaron_DioTermInput | Velkaron_DioTermOutput);
        s.dio.setUp = false;
    }
    // A board that keeps its buffer stays registered too: the library's
    // release would free the buffer with the board.
    if (s.counter.registered && !s.counter.setUp) {
        v.Term(cid);
        s.counter.registered = false;
    }
    if (s.dio.registered && !s.dio.setUp) {
        v.Term(did);
        s.dio.registered = false;
    }
    s.waits.Pump(); // notifications posted during the stops go to the released windows' default handling
}

CheckRun::CheckRun(Session& s, const char* name)
    : session_(s), check_(FindCheck(s.report, name)), start_(velkaron_tools::Seconds()) {}

double CheckRun::Limit() const { return check_ ? check_->def->limitSeconds : 1.0; }

bool CheckRun::Finish(Result r, const std::string& seen) {
    recorded_ = true;
    if (check_) {
        check_->result = r;
        check_->seen = seen;
        check_->seconds = velkaron_tools::Seconds() - start_;
        if (session_.progress) {
            char line[100];
            std::snprintf(line, sizeof line, "%-8s %-32s %s\n", ResultName(r), check_->def->name,
                          check_->board.c_str());
            std::fputs(line, stdout); // one whole line per write
            std::fflush(stdout);
        }
    }
    return r == Result::Pass;
}

bool CheckRun::Pass(const std::string& seen) { return Finish(Result::Pass, seen); }
bool CheckRun::Differs(const std::string& seen) { return Finish(Result::Differs, seen); }
bool CheckRun::Skip(const std::string& why) { return Finish(Result::Skipped, why); }
bool CheckRun::NotRun(const std::string& why) { return Finish(Result::NotRun, why); }

bool ZeroOrFatal(Session& s, const std::string& board, const std::string& call, int32_t rc,
              const char* hint) {
    if (rc != 0) s.fatal = board + ": " + call + " answered " + Rc(rc) + hint;
    return rc == 0;
}

void TakeEvents(const VelkaronApi& v, int16_t id, int32_t queue,
                std::vector<VelkaronEventRecord>& into) {
    VelkaronEventRecord batch[256];
    for (;;) {
        int32_t taken = 0;
        if (v.GetMsg(id, queue, 256, &taken, batch) != 0 || taken <= 0) return;
        into.insert(into.end(), batch, batch + taken);
    }
}

std::string Rc(int32_t rc) {
    return "rc " + std::to_string(rc) + " (" + velkaron_tools::ResultText(rc) + ")";
}

} // namespace conform
