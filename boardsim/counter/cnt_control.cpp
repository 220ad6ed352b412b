// The control interface of the simulated counter boards (CntSim_*).
#include "boardsim.h"
#include "cnt_globals.h"
#include "cnt_live.h"
#include "core/sim_lock.h"
#include "core/sim_post.h"

using namespace bsim;

extern "C" {

void CntSim_Reset(void) {
    CntBoards().ForEach([](CntBoard& b) {
        CntStopClock(b);
        SimLock hold(b.lock);
        b.s = CntState{};
    });
    CntForced().Clear();
    CntBufferLimit().store(0);
    CntLog().Clear();
}

int32_t CntSim_SetLive(int16_t id, double framesPerSecond) {
    CntBoard* board = CntBoards().Get(id);
    return board == nullptr ? BSIM_ERR_NO_MEMORY : CntSetLive(*board, framesPerSecond);
}

uint32_t CntSim_Advance(int16_t id, uint32_t frames) {
    return CntBoards().With(id, 0u, [&](CntBoard& b) { return static_cast<uint32_t>(CntWrite(b, frames)); });
}

void CntSim_SetWritePosition(int16_t id, uint32_t writePointer, uint32_t count, uint32_t carry) {
    CntBoards().With(id, 0, [&](CntBoard& b) {
        CntSetPosition(b, writePointer, static_cast<uint64_t>(carry) << 32 | count);
        return 0;
    });
}

void CntSim_SetWave(int16_t id, int16_t channel, int32_t wave, uint32_t param) {
    CntBoards().With(id, 0, [&](CntBoard& b) {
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

void CntSim_ForceResult(int32_t op, int32_t result, int32_t every) {
    CntForced().Set(op, result, every);
}

void CntSim_SetBufferLimit(uint32_t maxBytes) { CntBufferLimit().store(maxBytes); }

int32_t CntSim_LogCount(void) { return CntLog().Count(); }

int32_t CntSim_LogGet(int32_t index, BoardSimCall* call) { return CntLog().Get(index, call); }

void CntSim_LogClear(void) { CntLog().Clear(); }

int32_t CntSim_GetBuffer(int16_t id, void** buffer, uint32_t* frames, int16_t* channels) {
    return CntBoards().With(id, static_cast<int32_t>(BSIM_ERR_NO_MEMORY), [&](CntBoard& b) {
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
    return CntBoards().With(id, uint64_t{0}, [](CntBoard& b) { return b.s.written; });
}

int32_t CntSim_IsSampling(int16_t id) {
    return CntBoards().With(id, 0, [](CntBoard& b) { return b.s.sampling ? 1 : 0; });
}

int32_t CntSim_RaiseError(int16_t id, int16_t channel, int16_t cause) {
    return CntBoards().With(id, static_cast<int32_t>(BSIM_ERR_NO_MEMORY), [&](CntBoard& b) {
        if (channel < 0 || channel >= kCntNotifyChannels || cause < 1 || cause > 3) {
            return static_cast<int32_t>(BSIM_ERR_BAD_ARGUMENT);
        }
        return Post(b.s.errorWindow, kCntMsgError,
                    NotifyWParam(id, static_cast<uint32_t>(channel)), cause);
    });
}

int32_t CntSim_RaiseCarryBorrow(int16_t id, int16_t channel, int16_t kind) {
    return CntBoards().With(id, static_cast<int32_t>(BSIM_ERR_NO_MEMORY), [&](CntBoard& b) {
        if (channel < 0 || channel >= kCntNotifyChannels ||
            (kind != kCntKindCarry && kind != kCntKindBorrow)) {
            return static_cast<int32_t>(BSIM_ERR_BAD_ARGUMENT);
        }
        return Post(b.s.carryBorrowWindow, kCntMsgCarryBorrow,
                    NotifyWParam(id, static_cast<uint32_t>(channel)), kind);
    });
}

int32_t CntSim_Post(int16_t id, void* window, uint32_t message, uint64_t wParam,
                    int64_t lParam) {
    return CntBoards().With(id, static_cast<int32_t>(BSIM_ERR_NO_MEMORY), [&](CntBoard& b) {
        HWND target = window != nullptr ? static_cast<HWND>(window)
                                        : CntWindowFor(b, message, static_cast<LPARAM>(lParam));
        return Post(target, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    });
}

} // extern "C"
