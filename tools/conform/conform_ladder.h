// The ladder checks of both board kinds: every size of the set-up's driver
// buffer ladder offered to the driver as the set-up offers it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/ladder.h"
#include "conform_session.h"

namespace conform {

struct LadderProbe {
    uint32_t first = 0;         // bytes of the first size accepted; 0: none
    std::string refused;        // " bytes (rc ...)" for each size refused
    std::vector<HGLOBAL> kept;  // the accepted buffers (the driver may hold the last)
    bool interrupted = false;
};

// Offers each size of `ladder` through `handOver(buffer, bytes)` in
// zero-filled global memory, as the set-up does. The accepted buffers stay
// allocated: the caller frees them once the library's set-up has handed the
// driver its own (and otherwise leaves them to the process's end).
LadderProbe ProbeLadder(const velkaron::Ladder& ladder,
                        const std::function<int32_t(uint32_t* buffer, uint32_t bytes)>& handOver,
                        const Waits& waits);

// Records the ladder check after the library's own set-up: `setUp` is its
// problem, empty when it succeeded; `uses` says what the library keeps.
// True when the acquisition is set up, whatever the sizes refused.
bool FinishLadder(CheckRun& run, const LadderProbe& probe, const std::string& setUp,
                  const std::string& uses);

} // namespace conform
