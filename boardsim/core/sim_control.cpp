// The control functions that are the same for both simulated drivers: forced
// results, buffer limit and call log. Each DLL compiles this file and exports
// these under its own names (see its .def file).
#include "sim_module.h"

using namespace bsim;

extern "C" {

void BoardSim_ForceResult(int32_t op, int32_t result, int32_t every) {
    Driver().forced.Set(op, result, every);
}

void BoardSim_SetBufferLimit(uint32_t maxBytes) { Driver().bufferLimit.store(maxBytes); }

int32_t BoardSim_LogCount(void) { return Driver().log.Count(); }

int32_t BoardSim_LogGet(int32_t index, BoardSimCall* call) { return Driver().log.Get(index, call); }

void BoardSim_LogClear(void) { Driver().log.Clear(); }

} // extern "C"
