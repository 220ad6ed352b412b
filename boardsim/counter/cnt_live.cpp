/*
 * Moves a counter board into and out of clock-driven mode. `control` spans the starting or joining
 * of the clock thread, and `lock` is released before either happens.
 */
#include "cnt_live.h"

#include "boardsim.h"
#include "core/sim_lock.h"
#include "core/sim_thread.h"

namespace bsim {

int32_t CntSetLive(CntBoard& b, double framesPerSecond) {
    // Written as a negated comparison so that NaN is refused too.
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
    if (!EnsureClock<CntBoard, CntLiveStep>(b)) {
        SimLock hold(b.lock);
        b.s.rate = 0.0;
        return BSIM_ERR_NO_MEMORY;
    }
    return 0;
}

void CntStopClock(CntBoard& b) {
    SimLock control(b.control);
    JoinClock(b);
}

} // namespace bsim
