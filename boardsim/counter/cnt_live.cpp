#include "cnt_live.h"

#include <mmsystem.h>

#include "boardsim.h"
#include "core/sim_lock.h"
#include "core/sim_thread.h"

namespace bsim {

namespace {

unsigned __stdcall CntClockMain(void* arg) {
    CntBoard& b = *static_cast<CntBoard*>(arg);
    timeBeginPeriod(1);
    while (!b.clockStop.load(std::memory_order_acquire)) {
        bool more;
        {
            SimLock hold(b.lock);
            more = CntLiveStep(b, NowTicks());
        }
        if (!more) {
            Sleep(1);
        }
    }
    timeEndPeriod(1);
    return 0;
}

// Caller holds b.control.
void JoinClock(CntBoard& b) {
    if (b.clock == nullptr) {
        return;
    }
    b.clockStop.store(true, std::memory_order_release);
    JoinThread(b.clock);
    b.clock = nullptr;
}

} // namespace

int32_t CntSetLive(CntBoard& b, double framesPerSecond) {
    if (!(framesPerSecond >= 0.0) || framesPerSecond > 1e12) {
        return BSIM_ERR_BAD_ARGUMENT;
    }
    SimLock control(b.control);
    {
        SimLock hold(b.lock);
        b.s.rate = framesPerSecond;
        PaceRebase(b.s.pace, NowTicks());
    }
    if (framesPerSecond == 0.0) {
        JoinClock(b);
        return 0;
    }
    if (b.clock == nullptr) {
        b.clockStop.store(false, std::memory_order_release);
        b.clock = StartThread(&CntClockMain, &b);
        if (b.clock == nullptr) {
            SimLock hold(b.lock);
            b.s.rate = 0.0;
            return BSIM_ERR_NO_MEMORY;
        }
    }
    return 0;
}

void CntStopClock(CntBoard& b) {
    SimLock control(b.control);
    JoinClock(b);
}

} // namespace bsim
