/*
 * Sets a direction's live rate and starts or joins the one clock thread to match. `control` spans
 * both steps, but `lock` covers only the state change: a clock step runs under `lock`, so joining
 * while holding it could wait forever.
 */
#include "dio_live.h"

#include "boardsim.h"
#include "core/sim_lock.h"
#include "core/sim_thread.h"

namespace bsim {

int32_t DioSetLive(DioBoard& b, int16_t direction, double valuesPerSecond) {
    // NaN fails this comparison and is refused too.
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
    if (!EnsureClock<DioBoard, DioLiveStep>(b)) {
        SimLock hold(b.lock);
        b.s.in.rate = 0.0;
        b.s.out.rate = 0.0;
        return BSIM_ERR_NO_MEMORY;
    }
    return 0;
}

void DioStopClock(DioBoard& b) {
    SimLock control(b.control);
    JoinClock(b);
}

} // namespace bsim
