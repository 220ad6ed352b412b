// What every run of the demo shares: the clock, the message pump of the
// registering thread, the check of a call's result code and the closing
// check of a stream.
#pragma once

#include <cstdint>

#include "clock.h"
#include "frame_checker.h"
#include "pump_waiting.h"

namespace demo {

// The clock, and the pump of this thread's messages (the board windows
// belong to it, so this is where their notifications arrive).
using velkaron_tools::PumpFor;
using velkaron_tools::PumpWaitingMessages;
using velkaron_tools::Seconds;
using velkaron_tools::WaitPumping;

// The name the demo's error lines start with.
constexpr const char* kToolName = "velkaron_demo";

// Prints one line (printf format, no newline needed) on stdout in one
// write: a console then draws it at once rather than character by character.
// Lines stay within 79 columns, so an 80-column terminal never wraps them.
void Out(const char* format, ...);
// The same on stderr, for errors.
void Err(const char* format, ...);

// Records a call's result: nonzero prints "FAILED: <call> returned <code>
// (<name>)" on stderr and counts as a failure. Returns rc == 0.
bool Check(const char* call, int32_t rc);
// A failed check that is not a call result (a count that does not match).
void Fail(const char* what);
int FailureCount();

// The closing check of a stream: everything the board wrote was delivered,
// and every frame delivered was the next one. A miss is counted as a
// failure with a line naming `what` ("frames", "input values") and
// `sequence` ("counter frame sequence"). Returns true when both hold.
bool CheckDelivery(const char* what, const char* sequence, uint64_t boardWrote, uint64_t delivered,
                   const FrameChecker& checker);

} // namespace demo
