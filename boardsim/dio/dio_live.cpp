#include "dio_live.h"

#include <mmsystem.h>

#include "boardsim.h"
#include "core/sim_lock.h"
#include "core/sim_thread.h"

namespace bsim {

namespace {

unsigned __stdcall DioClockMain(void* arg) {
    DioBoard& b = *static_cast<DioBoard*>(arg);
    timeBeginPeriod(1);
    while (!b.clockStop.load(std::memory_order_acquire)) {
        bool more;
        {
            SimLock hold(b.lock);
            more = DioLiveStep(b, NowTicks());
        }
        if (!more) {
            Sleep(1);
        }
    }
    timeEndPeriod(1);
    return 0;
}

// Caller holds b.control.
void JoinClock(DioBoard& b) {
    if (b.clock == nullptr) {
        return;
    }
    b.clockStop.store(true, std::memory_order_release);
    JoinThread(b.clock);
    b.clock = nullptr;
}

} // namespace

int32_t DioSetLive(DioBoard& b, int16_t direction, double valuesPerSecond) {
    if (!(valuesPerSecond >= 0.0) || valuesPerSecond > 1e12) {
        return BSIM_ERR_BAD_ARGUMENT;
    }
    SimLock control(b.control);
    bool anyLive;
    {
        SimLock hold(b.lock);
        DioDirection* d = DioDir(b, direction);
        if (d == nullptr) {
            return BSIM_ERR_BAD_DIRECTION;
        }
        d->rate = valuesPerSecond;
        PaceRebase(d->pace, NowTicks());
        anyLive = b.s.in.rate > 0.0 || b.s.out.rate > 0.0;
    }
    if (!anyLive) {
        JoinClock(b);
        return 0;
    }
    if (b.clock == nullptr) {
        b.clockStop.store(false, std::memory_order_release);
        b.clock = StartThread(&DioClockMain, &b);
        if (b.clock == nullptr) {
            SimLock hold(b.lock);
            b.s.in.rate = 0.0;
            b.s.out.rate = 0.0;
            return BSIM_ERR_NO_MEMORY;
        }
    }
    return 0;
}

void DioStopClock(DioBoard& b) {
    SimLock control(b.control);
    JoinClock(b);
}

} // namespace bsim
