// The control interface of the simulated digital I/O boards (DioSim_*). The
// functions both drivers share are in core/sim_control.cpp.
#include "boardsim.h"
#include "core/sim_module.h"
#include "core/sim_post.h"
#include "core/sim_quirks.h"
#include "core/sim_replay.h"
#include "dio_board.h"

using namespace bsim;

namespace {

// Replaying, the functions that ask after a board answer what the replay
// has shown of it.
ReplayedBoard Replayed(int16_t id, int16_t direction) {
    return ReplayedBoardOf(BSIM_DioDmGetWritePointer, id, direction);
}

} // namespace

extern "C" {

void DioSim_Reset(void) { ResetDriver<DioBoard>(); }

// One clock thread serves both directions; it runs while either has a rate.
int32_t DioSim_SetLive(int16_t id, int16_t direction, double valuesPerSecond) {
    if (Replaying())
        ReplayedClockStopped(BSIM_DioDmGetWritePointer, id, direction, valuesPerSecond == 0.0);
    return SetLive<DioBoard, DioLiveStep>(
        id, valuesPerSecond,
        [direction](DioBoard& b, double rate, bool& anyLive) {
            DioDirection* d = DioDir(b, direction);
            if (d == nullptr) {
                return int32_t{BSIM_ERR_BAD_DIRECTION};
            }
            d->rate = rate;
            PaceRestart(d->pace);
            anyLive = b.s.in.rate > 0.0 || b.s.out.rate > 0.0;
            return int32_t{0};
        },
        [](DioBoard& b) {
            b.s.in.rate = 0.0;
            b.s.out.rate = 0.0;
        });
}

uint32_t DioSim_Advance(int16_t id, int16_t direction, uint32_t values) {
    return Boards<DioBoard>().With(id, 0u, [&](DioBoard& b) {
        return static_cast<uint32_t>(DioTransfer(b, direction, values));
    });
}

void DioSim_SetWritePosition(int16_t id, int16_t direction, uint32_t writePointer,
                             uint32_t count, uint32_t carry) {
    Boards<DioBoard>().With(id, 0, [&](DioBoard& b) {
        DioDirection* d = DioDir(b, direction);
        if (d != nullptr) {
            // Stored unreduced, as DioTransfer applies the modulo itself. If the direction has
            // ended, the next DioStart discards this position and begins at 0.
            d->writePointer = writePointer;
            // Widened before the shift, which a 32-bit value could not take. Carry 1 and count 5
            // give 4294967301.
            d->count = static_cast<uint64_t>(carry) << 32 | count;
        }
        return 0;
    });
}

void DioSim_SetWave(int16_t id, int32_t wave, uint32_t param) {
    Boards<DioBoard>().With(id, 0, [&](DioBoard& b) {
        // One wave serves the whole board, and only input transfers use it. Values already in the
        // buffer stay as they are.
        b.s.wave = Wave{wave, param};
        return 0;
    });
}

int32_t DioSim_GetBuffer(int16_t id, int16_t direction, void** buffer, uint32_t* length,
                         int16_t* ring) {
    if (Replaying()) {
        const ReplayedBoard r = Replayed(id, direction);
        if (buffer != nullptr) *buffer = r.buffer;
        if (length != nullptr) *length = static_cast<uint32_t>(r.in[0]);
        if (ring != nullptr) *ring = static_cast<int16_t>(r.in[1]);
        return 0;
    }
    return Boards<DioBoard>().With(id, static_cast<int32_t>(BSIM_ERR_NO_MEMORY), [&](DioBoard& b) {
        DioDirection* d = DioDir(b, direction);
        if (d == nullptr) {
            return static_cast<int32_t>(BSIM_ERR_BAD_DIRECTION);
        }
        if (buffer != nullptr) {
            *buffer = d->buffer;
        }
        if (length != nullptr) {
            *length = d->length;
        }
        if (ring != nullptr) {
            *ring = d->ring;
        }
        return 0;
    });
}

uint64_t DioSim_ValuesTransferred(int16_t id, int16_t direction) {
    if (Replaying()) return Replayed(id, direction).written;
    return Boards<DioBoard>().With(id, uint64_t{0}, [&](DioBoard& b) {
        DioDirection* d = DioDir(b, direction);
        return d == nullptr ? uint64_t{0} : d->count;
    });
}

int32_t DioSim_IsRunning(int16_t id, int16_t direction) {
    if (Replaying()) return Replayed(id, direction).running ? 1 : 0;
    return Boards<DioBoard>().With(id, 0, [&](DioBoard& b) {
        DioDirection* d = DioDir(b, direction);
        return d != nullptr && d->running ? 1 : 0;
    });
}

int32_t DioSim_Edge(int16_t id, int16_t bit, int16_t value, int32_t trigger) {
    return Boards<DioBoard>().With(id, static_cast<int32_t>(BSIM_ERR_NO_MEMORY), [&](DioBoard& b) {
        const bool swapped = QuirkOn(BSIM_QUIRK_EDGE_HALVES_SWAPPED);
        const uint16_t low = static_cast<uint16_t>(swapped ? value : bit);
        const uint16_t high = static_cast<uint16_t>(swapped ? bit : value);
        const uint32_t lParam = static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 16;
        return Post(b.s.edgeWindow, trigger != 0 ? kDioMsgTrigger : kDioMsgEdge,
                    NotifyWParam(id, 0), static_cast<LPARAM>(lParam));
    });
}

int32_t DioSim_Post(int16_t id, void* window, uint32_t message, uint64_t wParam,
                    int64_t lParam) {
    return PostTo<DioBoard>(id, window, message, wParam, lParam, DioWindowFor);
}

uint32_t DioSim_SetQuirks(uint32_t quirks) {
    const uint32_t dioQuirks = BSIM_QUIRK_STOP_NUMBER_LATE | BSIM_QUIRK_REFUSE_LARGEST_INPUT |
                               BSIM_QUIRK_INPUT_POINTER_LAGS | BSIM_QUIRK_INPUT_LATE_STOP |
                               BSIM_QUIRK_SHIFTED_INPUT_NOTIFY | BSIM_QUIRK_COPY_ENDS_EARLY |
                               BSIM_QUIRK_OUTPUT_END_AS_STOP | BSIM_QUIRK_EDGE_HALVES_SWAPPED;
    SetQuirks(quirks & dioQuirks);
    return Quirks();
}

} // extern "C"
