// One simulated digital I/O board: an input and an output direction, each
// with its buffer, stop settings, running count and clock rate, and the
// windows the host handed over. Every function here expects the caller to
// hold the board's `lock`.
#pragma once
#include <cstdint>

#include <windows.h>

#include "core/sim_board.h"
#include "core/sim_clock.h"
#include "core/sim_messages.h"
#include "core/sim_waves.h"

namespace bsim {

constexpr int16_t kDioIn = 1;
constexpr int16_t kDioOut = 2;
constexpr int16_t kDioStopOnCommand = 1;
constexpr int16_t kDioStopAtNumber = 4;

struct DioDirection {
    uint32_t* buffer = nullptr;
    uint32_t length = 0;
    int16_t ring = 0;
    bool running = false;
    bool ended = false;        // reached its end: the next start begins again at value 0
    uint32_t writePointer = 0; // as reported; may be set beyond `length`
    uint64_t count = 0;        // values transferred since the buffer was handed over
    uint32_t stopNumber = 0;
    int16_t stopTrigger = kDioStopOnCommand;
    HWND countWindow = nullptr;
    uint32_t countEvery = 0;
    double rate = 0.0;
    Pace pace = {};
    // input-late-stop: a stop answered, in effect once the count reaches stopAt.
    bool stopOwed = false;
    uint64_t stopAt = 0;
};

struct DioState {
    DioDirection in;
    DioDirection out;
    Wave wave = {};
    HWND edgeWindow = nullptr;
    HWND transferWindow = nullptr;
};

using DioBoard = SimBoard<DioState>;

// Null for a direction other than 1 or 2.
DioDirection* DioDir(DioBoard& b, int16_t direction);

// The write pointer a direction reports: the input's 8 values behind its
// count under the input-pointer-lags quirk.
uint32_t DioReportedPointer(const DioDirection& d, int16_t direction);

int32_t DioSetBuffer(DioBoard& b, int16_t direction, uint32_t* buffer, uint32_t length,
                     int16_t ring, uint32_t limitBytes);
int32_t DioStart(DioBoard& b, int16_t direction);
int32_t DioStop(DioBoard& b, int16_t direction);
// Transfers up to `values` values in `direction` as the clock would (input:
// written into the buffer; output: consumed), honouring ring flag and stop
// number, and posts what they produce. Returns the values transferred.
uint64_t DioTransfer(DioBoard& b, int16_t direction, uint64_t values);
HWND DioWindowFor(const DioBoard& b, uint32_t message, WPARAM wParam, LPARAM lParam);
// One clock step of both directions; true when more values are due now.
bool DioLiveStep(DioBoard& b, uint64_t now);

} // namespace bsim
