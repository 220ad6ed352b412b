// The boards of a recording: registered on the recording thread (which
// then owns their windows), set up, started, and released at the end.
#pragma once

#include "acquisition.h"

namespace record {

// Registers the board and takes its window; false with the call failure
// noted.
bool RegisterBoard(Acquisition& a);
// Subscriptions, the simulated wave and the ring; false with the call
// failure noted.
bool SetUpBoard(Acquisition& a, const Drivers& d, uint32_t markEvery);
// The simulated board live at its rate, then the start; false with the
// call failure noted.
bool StartBoard(Acquisition& a, const Drivers& d);
// Ends what SetUpBoard made; the release (Velkaron_Term) is the caller's,
// after the last messages are pumped.
void TearDownBoard(Acquisition& a, const Drivers& d);

} // namespace record
