// The control interface of the simulated counter boards (CntSim_*). The
// functions both drivers share are in core/sim_control.cpp.
#include "boardsim.h"
#include "cnt_board.h"
#include "core/sim_module.h"
#include "core/sim_post.h"
#include "core/sim_replay.h"

using namespace bsim;

namespace {

// Replaying, the functions that ask after a board answer what the replay
// has shown of it.
ReplayedBoard Replayed(int16_t id) {
    // The write-pointer operation serves as the key that names the counter driver. Counter calls
    // use direction 0 throughout, and ReplayedClockStopped below has to be given the same key.
    return ReplayedBoardOf(BSIM_CntGetSamplingWritePointer, id, 0);
}

} // namespace

extern "C" {

void CntSim_Reset(void) { ResetDriver<CntBoard>(); }

int32_t CntSim_SetLive(int16_t id, double framesPerSecond) {
    // Tells the replay about the clock before the rate is handled, and still goes on to SetLive.
    // Exactly 0 counts as stopping.
    if (Replaying())
        ReplayedClockStopped(BSIM_CntGetSamplingWritePointer, id, 0, framesPerSecond == 0.0);
    return SetLive<CntBoard, CntLiveStep>(
        id, framesPerSecond,
        [](CntBoard& b, double rate, bool& anyLive) {
            // Follows the `apply` contract of SetClockRate. A counter board has a single rate, so
            // that rate alone decides `anyLive`.
            b.s.rate = rate;
            PaceRestart(b.s.pace);
            anyLive = rate > 0.0;
            return 0;
        },
        [](CntBoard& b) { b.s.rate = 0.0; });
}

// Moves the board by hand, with the same messages as the clock would cause. The result is 0 when
// the board is not sampling and can be below `frames` when a late stop is owed.
uint32_t CntSim_Advance(int16_t id, uint32_t frames) {
    return Boards<CntBoard>().With(
        id, 0u, [&](CntBoard& b) { return static_cast<uint32_t>(CntWrite(b, frames)); });
}

void CntSim_SetWritePosition(int16_t id, uint32_t writePointer, uint32_t count, uint32_t carry) {
    Boards<CntBoard>().With(id, 0, [&](CntBoard& b) {
        // Carry 1 and count 5 make 4294967301. The cast is needed before the shift, as shifting a
        // 32-bit value by 32 is undefined.
        CntSetPosition(b, writePointer, static_cast<uint64_t>(carry) << 32 | count);
        return 0;
    });
}

// A negative channel sets all slots, and one at or beyond `kCntWaveSlots` is ignored. Frames
// already in the buffer keep their old values, as the wave is used at the time of writing.
void CntSim_SetWave(int16_t id, int16_t channel, int32_t wave, uint32_t param) {
    Boards<CntBoard>().With(id, 0, [&](CntBoard& b) {
        const Wave w{wave, param};
        if (channel < 0) {
            for (Wave& slot : b.s.waves) {
                slot = w;
            }
        } else if (channel < kCntWaveSlots) {
            b.s.waves[channel] = w;
        }
        return 0;
    });
}

int32_t CntSim_GetBuffer(int16_t id, void** buffer, uint32_t* frames, int16_t* channels) {
    if (Replaying()) {
        const ReplayedBoard r = Replayed(id);
        if (buffer != nullptr) *buffer = r.buffer;
        // The indexes follow the argument order CntSamplingSetBuffer records, channels first and
        // then frames. Changing that order there would swap the answers here.
        if (frames != nullptr) *frames = static_cast<uint32_t>(r.in[1]);
        if (channels != nullptr) *channels = static_cast<int16_t>(r.in[0]);
        return 0;
    }
    return Boards<CntBoard>().With(id, static_cast<int32_t>(BSIM_ERR_NO_MEMORY), [&](CntBoard& b) {
        if (buffer != nullptr) {
            *buffer = b.s.buffer;
        }
        if (frames != nullptr) {
            *frames = b.s.frames;
        }
        if (channels != nullptr) {
            *channels = b.s.channels;
        }
        return 0;
    });
}

uint64_t CntSim_FramesWritten(int16_t id) {
    if (Replaying()) return Replayed(id).written;
    return Boards<CntBoard>().With(id, uint64_t{0}, [](CntBoard& b) { return b.s.written; });
}

// Stays 1 after a late stop has been answered, until the board really ends its run.
int32_t CntSim_IsSampling(int16_t id) {
    if (Replaying()) return Replayed(id).running ? 1 : 0;
    return Boards<CntBoard>().With(id, 0, [](CntBoard& b) { return b.s.sampling ? 1 : 0; });
}

// Posts the message alone and leaves the board's state as it was. The channel goes into wParam and
// the cause, 1 to 3, into lParam.
int32_t CntSim_RaiseError(int16_t id, int16_t channel, int16_t cause) {
    return Boards<CntBoard>().With(id, static_cast<int32_t>(BSIM_ERR_NO_MEMORY), [&](CntBoard& b) {
        if (channel < 0 || channel >= kCntNotifyChannels || cause < 1 || cause > 3) {
            return static_cast<int32_t>(BSIM_ERR_BAD_ARGUMENT);
        }
        return Post(b.s.errorWindow, kCntMsgError,
                    NotifyWParam(id, static_cast<uint32_t>(channel)), cause);
    });
}

// `kind` is what the caller means, before any swap: under the swap quirk a carry, 1, is posted as
// 2. The running count does not change, and the timer kind is refused because ticks belong to
// another window.
int32_t CntSim_RaiseCarryBorrow(int16_t id, int16_t channel, int16_t kind) {
    return Boards<CntBoard>().With(id, static_cast<int32_t>(BSIM_ERR_NO_MEMORY), [&](CntBoard& b) {
        if (channel < 0 || channel >= kCntNotifyChannels ||
            (kind != kCntKindCarry && kind != kCntKindBorrow)) {
            return static_cast<int32_t>(BSIM_ERR_BAD_ARGUMENT);
        }
        return Post(b.s.carryBorrowWindow, kCntMsgCarryBorrow,
                    NotifyWParam(id, static_cast<uint32_t>(channel)), CntCarryBorrowKind(kind));
    });
}

uint32_t CntSim_SetQuirks(uint32_t quirks) {
    const uint32_t counterQuirks = BSIM_QUIRK_REFUSE_LARGEST_BUFFER | BSIM_QUIRK_POINTER_LAGS_COUNT |
                                   BSIM_QUIRK_COUNT_RESTARTS | BSIM_QUIRK_SHIFTED_COUNT_NOTIFY |
                                   BSIM_QUIRK_LATE_STOP | BSIM_QUIRK_TIMER_IN_TENS |
                                   BSIM_QUIRK_STOP_NOTIFY_LAST_FRAME | BSIM_QUIRK_POINTER_KEPT |
                                   BSIM_QUIRK_COUNT_UP_EARLY | BSIM_QUIRK_CARRY_BORROW_SWAPPED;
    // Bits that do not concern counters are dropped, and returning Quirks() lets the caller
    // compare what it asked for with what is in force.
    SetQuirks(quirks & counterQuirks);
    return Quirks();
}

int32_t CntSim_Post(int16_t id, void* window, uint32_t message, uint64_t wParam,
                    int64_t lParam) {
    // CntWindowFor supplies the subscribed window for the message when the caller passes none.
    return PostTo<CntBoard>(id, window, message, wParam, lParam, CntWindowFor);
}

} // extern "C"
