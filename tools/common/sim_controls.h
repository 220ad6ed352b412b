// Whether a driver's simulator controls are real ones. A driver tap in
// front of a board's own driver exports the simulated drivers' controls
// too (so that test hosts run tapped) and answers each with an error when
// the driver behind it has none; a tool that took their presence for a
// simulated board would set rates that never apply. So the controls count
// only when they answer: putting board 0 into deterministic mode, the mode
// every simulated board starts in, changes nothing on a simulated driver.
#pragma once
#include "boardsim.h"
#include "velkaron.h"

namespace velkaron_tools {

inline bool CounterControlsAnswer(decltype(&::CntSim_SetLive) setLive) {
    return setLive != nullptr && setLive(0, 0.0) == 0;
}

inline bool DioControlsAnswer(decltype(&::DioSim_SetLive) setLive) {
    return setLive != nullptr && setLive(0, Velkaron_DirInput, 0.0) == 0;
}

} // namespace velkaron_tools
