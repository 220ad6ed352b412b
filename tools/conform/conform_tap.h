// The kit's own run recorded by the driver tap: a run folder inside the
// report folder holding a copy of Velkaron.dll, the tap's KCNT.DLL and
// KDIO.DLL from the package's tap folder, and the drivers the library beside
// the kit would have loaded (its folder's, else System32's), under the names
// the tap looks for beside itself (KCNT_real.dll, KDIO_real.dll). Nothing
// outside the kit's own folder and System32 picks a DLL.
#pragma once
#include <string>

namespace conform {

struct TapRun {
    std::string velkaron; // the Velkaron.dll to load; empty: the kit's usual one
    std::string note;     // why there is no tap in front, when there is none
};

// Arranges the run folder `out`\run. Leaves everything as it was (and says
// why in `note`) when the kit has no tap beside it, the library or a driver
// cannot be found, or a replay answers the drivers.
TapRun ArrangeTap(const std::string& out);

} // namespace conform
