// Replay mode: when VELKARON_REPLAY names a tap recording, the simulated
// driver answers every call from it instead of simulating a board. Each
// answer is the recorded one (result, outputs, and the buffer stretches the
// driver had written before it); the recorded notifications are posted to
// the windows the caller handed over, at their places in the sequence of
// calls. A call the recording does not hold stops the process with a report
// of the first divergence; a recording that is damaged, cut or incomplete is
// refused before the first answer.
#pragma once
#include <cstdint>
#include <initializer_list>

#include <windows.h>

namespace bsim {

// Exit codes of a replay that cannot go on.
constexpr UINT kReplayRefused = 74;  // the recording is not one that can be replayed
constexpr UINT kReplayDiverged = 75; // the host made a call the recording does not hold

// True when VELKARON_REPLAY is set: the driver then simulates nothing and
// posts nothing of its own.
bool Replaying();

// One driver call as the replay matches it against the recording.
struct ReplayCall {
    uint16_t op = 0; // the recording's operation number (it names the driver)
    int16_t id = 0;
    int16_t direction = 0;
    uint8_t inputs = 0;
    int64_t in[4] = {};
    uint8_t pointers = 0;       // bit i: pointer argument i is not null
    uint32_t* buffer = nullptr; // a hand-over's buffer (its size follows from the inputs)
    bool takesWindow = false;
    HWND window = nullptr;
    uint8_t outputs = 0;
    uint32_t* out[3] = {}; // status is written through as a 32-bit value too
};

// The recorded answer to `call`.
int32_t Replay(ReplayCall& call);

// A simulated board's direction as the replay has shown it to the host so
// far, for the control functions that ask after one: the running count of
// the last write position the recording gave (once the host stopped the
// board's live clock: the count the recorded positions come to rest at,
// what the board had written when its clock stopped), whether it runs
// (from an answered start until an answered stop, or until the recorded
// positions no longer move: a transfer that ended by itself), and the
// buffer of the last hand-over with its first two integer arguments.
struct ReplayedBoard {
    uint64_t written = 0;
    bool running = false;
    uint32_t* buffer = nullptr;
    int64_t in[2] = {};
};
// `positionOp`: the driver's write-position operation (it names the driver).
ReplayedBoard ReplayedBoardOf(uint16_t positionOp, int16_t id, int16_t direction);
// The host set the board's live rate: 0 stopped its clock, another started it.
void ReplayedClockStopped(uint16_t positionOp, int16_t id, int16_t direction, bool stopped);

// The replay call a simulated driver export makes, built in its own words:
//   return ReplayedCall(BSIM_CntNotifyTimer, id).In({period}).Window(window).Answer();
class ReplayedCall {
public:
    ReplayedCall(uint16_t op, int16_t id, int16_t direction = 0);
    // The integer arguments, in call order.
    ReplayedCall& In(std::initializer_list<int64_t> values);
    // The buffer of a hand-over: pointer argument 0.
    ReplayedCall& Buffer(uint32_t* buffer);
    // The output pointers, in call order, each a pointer argument too.
    ReplayedCall& Out(std::initializer_list<uint32_t*> outputs);
    // The window the call hands over (null unsubscribes).
    ReplayedCall& Window(const void* window);
    int32_t Answer() { return Replay(call_); }

private:
    ReplayCall call_;
};

} // namespace bsim
