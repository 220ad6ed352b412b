#include "conform_session.h"

#include "pump_waiting.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace conform {

namespace {
std::atomic<bool> g_interrupted{false};
SRWLOCK g_sessionLock = SRWLOCK_INIT;
Session* g_session = nullptr; // under g_sessionLock
std::atomic<double> g_stalled{0.0}; // seconds the watch thread saw the process held
std::atomic<uint64_t> g_watchTurns{0}; // the watch thread's waits so far

struct Stall {
    double from, to;
};
SRWLOCK g_stallLock = SRWLOCK_INIT;
std::vector<Stall> g_stalls; // the newest, under g_stallLock
constexpr size_t kStallsKept = 256;

double g_watchFrom = 0.0; // set before the watch thread is created

DWORD WINAPI WatchStalls(void*) {
    // From the moment of the thread's creation: a start that came late is
    // time the process was held, too.
    double before = g_watchFrom;
    for (;;) {
        // A wait on this thread's message queue, not a plain sleep: it ends
        // only once the system can deliver window messages again, so it
        // also sees the time the system held the messages (and with them
        // the notifications and the simulated board's clock, which posts
        // them), not only the time the process was held. A plain sleep may
        // end without the system; under Wine it does.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        const double now = NowSeconds();
        if (now - before > 0.05) {
            g_stalled.store(g_stalled.load() + (now - before - 0.005));
            AcquireSRWLockExclusive(&g_stallLock);
            if (g_stalls.size() == kStallsKept) g_stalls.erase(g_stalls.begin());
            g_stalls.push_back(Stall{before + 0.005, now});
            ReleaseSRWLockExclusive(&g_stallLock);
        }
        before = now;
        g_watchTurns.fetch_add(1);
    }
}
} // namespace

void RequestInterrupt() { g_interrupted.store(true); }
bool Interrupted() { return g_interrupted.load(); }
void ClearInterrupt() { g_interrupted.store(false); }

double NowSeconds() {
    static const double perSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / perSecond;
}

double ActiveSeconds() {
    static const bool watching = [] {
        g_watchFrom = NowSeconds();
        const HANDLE t = CreateThread(nullptr, 0, &WatchStalls, nullptr, 0, nullptr);
        if (t) CloseHandle(t);
        return t != nullptr;
    }();
    (void)watching;
    return NowSeconds() - g_stalled.load();
}

double HeldSeconds(double from, double to) {
    ActiveSeconds();
    // The thread that asks may have gone on before the watch thread woke
    // from the same hold: one whole wait of the watch first (bounded).
    const uint64_t turn = g_watchTurns.load();
    const double until = NowSeconds() + 0.5;
    while (g_watchTurns.load() < turn + 2 && NowSeconds() < until) Sleep(1);
    double held = 0.0;
    AcquireSRWLockShared(&g_stallLock);
    for (const Stall& s : g_stalls) {
        const double a = s.from > from ? s.from : from;
        const double b = s.to < to ? s.to : to;
        if (b > a) held += b - a;
    }
    ReleaseSRWLockShared(&g_stallLock);
    return held;
}

void Pump() { velkaron_tools::PumpWaitingMessages(); }

bool PumpFor(double seconds) {
    PumpUntil(seconds, [] { return false; });
    return !Interrupted();
}

void SetActiveSession(Session* s) {
    AcquireSRWLockExclusive(&g_sessionLock);
    g_session = s;
    ReleaseSRWLockExclusive(&g_sessionLock);
}

void StopActiveSession() {
    AcquireSRWLockExclusive(&g_sessionLock);
    if (g_session) StopBoards(*g_session);
    ReleaseSRWLockExclusive(&g_sessionLock);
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
    if (s.counter.setUp) v.SamplingTerm(cid);
    s.counter.setUp = false;
    if (s.dio.setUp) v.DioDmTerm(did, Velkaron_DioTermInput | Velkaron_DioTermOutput);
    s.dio.setUp = false;
    if (s.counter.registered) v.Term(cid);
    s.counter.registered = false;
    if (s.dio.registered) v.Term(did);
    s.dio.registered = false;
    Pump(); // notifications posted during the stops go to the released windows' default handling
}

CheckRun::CheckRun(Session& s, const char* name)
    : session_(s), check_(FindCheck(s.report, name)), start_(NowSeconds()) {}

double CheckRun::Limit() const { return check_ ? check_->def->limitSeconds : 1.0; }

bool CheckRun::Finish(Result r, const std::string& seen) {
    if (check_) {
        check_->result = r;
        check_->seen = seen;
        check_->seconds = Elapsed();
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
    std::string s = "rc " + std::to_string(rc);
    const char* name = Velkaron_ResultName(rc);
    if (name && *name && std::string(name).find("unknown") == std::string::npos)
        s += std::string(" (") + name + ")";
    return s;
}

} // namespace conform
