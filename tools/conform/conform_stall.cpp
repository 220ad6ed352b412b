#include "conform_stall.h"

namespace conform {

namespace {
constexpr size_t kStallsKept = 256;
constexpr double kWaitSeconds = 0.005;
constexpr double kHoldSeconds = 0.05; // a gap longer than this is a hold
} // namespace

StallWatch::StallWatch() : quit_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), createdAt_(velkaron_tools::Seconds()) {
    if (quit_) thread_ = CreateThread(nullptr, 0, &StallWatch::ThreadMain, this, 0, nullptr);
}

StallWatch::~StallWatch() {
    if (thread_) {
        SetEvent(quit_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (quit_) CloseHandle(quit_);
}

DWORD WINAPI StallWatch::ThreadMain(void* self) {
    static_cast<StallWatch*>(self)->Watch();
    return 0;
}

void StallWatch::Watch() {
    // From the moment of the watch's creation: a thread start that came
    // late is time the process was held, too.
    double before = createdAt_;
    for (;;) {
        // A wait on this thread's message queue, not a plain sleep: it ends
        // only once the system can deliver window messages again, so it
        // also sees the time the system held the messages (and with them
        // the notifications and the simulated board's clock, which posts
        // them), not only the time the process was held. A plain sleep may
        // end without the system; under Wine it does.
        const DWORD woke = MsgWaitForMultipleObjects(1, &quit_, FALSE, 5, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) return;
        const double now = velkaron_tools::Seconds();
        if (now - before > kHoldSeconds) {
            held_.store(held_.load() + (now - before - kWaitSeconds));
            AcquireSRWLockExclusive(&lock_);
            if (stalls_.size() == kStallsKept) stalls_.pop_front();
            stalls_.push_back(Stall{before + kWaitSeconds, now});
            ReleaseSRWLockExclusive(&lock_);
        }
        before = now;
        turns_.fetch_add(1);
    }
}

double StallWatch::ActiveSeconds() const { return velkaron_tools::Seconds() - held_.load(); }

double StallWatch::HeldSeconds(double from, double to) const {
    // The thread that asks may have gone on before the watch woke from the
    // same hold: one whole wait of the watch first (bounded).
    const uint64_t turn = turns_.load();
    const double until = velkaron_tools::Seconds() + 0.5;
    while (thread_ && turns_.load() < turn + 2 && velkaron_tools::Seconds() < until) Sleep(1);
    double held = 0.0;
    AcquireSRWLockShared(&lock_);
    for (const Stall& s : stalls_) {
        const double a = s.from > from ? s.from : from;
        const double b = s.to < to ? s.to : to;
        if (b > a) held += b - a;
    }
    ReleaseSRWLockShared(&lock_);
    return held;
}

} // namespace conform
