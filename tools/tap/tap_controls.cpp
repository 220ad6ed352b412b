// The simulator controls both simulated drivers have (one definition in
// the simulator too), passed through to this DLL's real driver. Each tap
// DLL exports them under its own driver's names (CntSim_ForceResult =
// TapSim_ForceResult in tap_kcnt.def, DioSim_… in tap_kdio.def).
#include <type_traits>

#include "boardsim.h"
#include "tap_core.h"

using namespace vtap;

static_assert(std::is_same<decltype(&CntSim_LogGet), decltype(&DioSim_LogGet)>::value &&
                  std::is_same<decltype(&CntSim_ForceResult), decltype(&DioSim_ForceResult)>::value,
              "both drivers' shared controls have one type");

extern "C" {

void TapSim_ForceResult(int32_t op, int32_t result, int32_t every) {
    Control<decltype(&CntSim_ForceResult)>::Pass("ForceResult", op, result, every);
}

void TapSim_SetBufferLimit(uint32_t maxBytes) {
    Control<decltype(&CntSim_SetBufferLimit)>::Pass("SetBufferLimit", maxBytes);
}

int32_t TapSim_LogCount(void) { return Control<decltype(&CntSim_LogCount)>::Pass("LogCount", 0); }

int32_t TapSim_LogGet(int32_t index, BoardSimCall* call) {
    return Control<decltype(&CntSim_LogGet)>::Pass("LogGet", -1, index, call);
}

void TapSim_LogClear(void) { Control<decltype(&CntSim_LogClear)>::Pass("LogClear"); }

} // extern "C"
