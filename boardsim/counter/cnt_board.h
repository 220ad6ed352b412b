// One simulated counter board: its sampling buffer, running count,
// subscriptions and clock. Every function here expects the caller to hold
// the board's `lock`.
#pragma once
#include <cstdint>

#include <windows.h>

#include "core/sim_board.h"
#include "core/sim_clock.h"
#include "core/sim_messages.h"
#include "core/sim_waves.h"

namespace bsim {

constexpr int32_t kCntNotifyChannels = 8; // count-up messages 0x1100..0x1107
constexpr int32_t kCntWaveSlots = 64;

struct CountUpSubscription {
    HWND window;
    int16_t registerNumber; // kept and logged, not interpreted
    uint64_t target;        // frame count that fires the notification
    bool armed;
};

// Everything a reset returns to its first-use value.
struct CntState {
    uint32_t* buffer = nullptr;
    int16_t channels = 0;
    uint32_t frames = 0;
    bool sampling = false;
    bool stopOwed = false;     // late-stop quirk: a stop answered, its frames not yet written
    uint64_t stopAt = 0;       // the running count at which that stop takes effect
    uint32_t writePointer = 0; // as reported; may be set beyond `frames`
    uint64_t written = 0;      // running count of frames written: carry << 32 | count
    Wave waves[kCntWaveSlots] = {};
    CountUpSubscription countUp[kCntNotifyChannels] = {};
    HWND errorWindow = nullptr;
    HWND carryBorrowWindow = nullptr;
    HWND stopWindow = nullptr;
    HWND countWindow = nullptr;
    uint32_t countEvery = 0;
    HWND timerWindow = nullptr;
    uint32_t timerPeriodMs = 0;
    uint64_t timerNextTicks = 0; // 0: not yet scheduled
    uint32_t timerTicks = 0;
    double rate = 0.0; // frames per second; 0: deterministic
    Pace pace = {};
};

using CntBoard = SimBoard<CntState>;

// The kind a carry (1) or borrow (2) is posted with: swapped under the
// carry-borrow-swapped quirk.
int16_t CntCarryBorrowKind(int16_t kind);

int32_t CntSetBuffer(CntBoard& b, uint32_t* buffer, int16_t channels, uint32_t frames,
                     int16_t ring, uint32_t limitBytes);
int32_t CntStart(CntBoard& b);
int32_t CntStop(CntBoard& b);
// The write pointer as the driver reports it (behind the count with the
// pointer-lags-count quirk).
uint32_t CntReportedPointer(const CntBoard& b);
// Writes `frames` frames as the clock would (only while sampling with a
// buffer), wrapping at the buffer end, and posts what they produce.
uint64_t CntWrite(CntBoard& b, uint64_t frames);
void CntSetPosition(CntBoard& b, uint32_t writePointer, uint64_t written);
int32_t CntSubscribeCountUp(CntBoard& b, int16_t channel, int16_t registerNumber, int32_t value,
                            HWND window);
// 0 (these accept any value; period or count 0 or below unsubscribes).
int32_t CntSubscribeSamplingCount(CntBoard& b, int32_t every, HWND window);
int32_t CntSubscribeTimer(CntBoard& b, int32_t periodMs, HWND window);
// The window a notification goes to when the caller names none.
HWND CntWindowFor(const CntBoard& b, uint32_t message, WPARAM wParam, LPARAM lParam);
// Status word of CntGetSamplingStatus.
int32_t CntStatus(const CntBoard& b);
// One clock step at `now`: writes the frames due (at most one chunk) and the
// timer ticks due. True when more frames are due right away.
bool CntLiveStep(CntBoard& b, uint64_t now);

} // namespace bsim
