// What the kit calls: Velkaron.dll's exports, resolved by their exact names
// after the DLL is loaded at run time (so a missing library or driver is a
// clear error rather than a program that does not start); the few driver
// operations the kit calls itself; and, when the drivers are the project's
// simulated boards, the control functions that give them a clock and input
// signals.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "boardsim.h"
#include "drivers/kcnt.h"
#include "drivers/kdio.h"
#include "velkaron.h"

namespace conform {

// Each function pointer has the type of its declaration (velkaron.h, the
// driver headers, boardsim.h): no signature is typed again here.
struct VelkaronApi {
    decltype(&::Velkaron_Init) Init = nullptr;
    decltype(&::Velkaron_DioInit) DioInit = nullptr;
    decltype(&::Velkaron_Term) Term = nullptr;
    decltype(&::Velkaron_GetWinHandle) GetWinHandle = nullptr;
    decltype(&::Velkaron_MsgReset) MsgReset = nullptr;
    decltype(&::Velkaron_GetMsgCount) GetMsgCount = nullptr;
    decltype(&::Velkaron_GetMsg) GetMsg = nullptr;
    decltype(&::Velkaron_CntNotifyCountUp) CntNotifyCountUp = nullptr;
    decltype(&::Velkaron_CntNotifyCounterError) CntNotifyCounterError = nullptr;
    decltype(&::Velkaron_CntNotifyCarryBorrow) CntNotifyCarryBorrow = nullptr;
    decltype(&::Velkaron_CntNotifySamplingCount) CntNotifySamplingCount = nullptr;
    decltype(&::Velkaron_CntNotifySamplingStop) CntNotifySamplingStop = nullptr;
    decltype(&::Velkaron_CntNotifyTimer) CntNotifyTimer = nullptr;
    decltype(&::Velkaron_CntGetSamplingStatus) CntGetSamplingStatus = nullptr;
    decltype(&::Velkaron_CntGetSamplingWritePointer) CntGetSamplingWritePointer = nullptr;
    decltype(&::Velkaron_SamplingInit) SamplingInit = nullptr;
    decltype(&::Velkaron_SamplingTerm) SamplingTerm = nullptr;
    decltype(&::Velkaron_CntSamplingStart) CntSamplingStart = nullptr;
    decltype(&::Velkaron_CntSamplingStop) CntSamplingStop = nullptr;
    decltype(&::Velkaron_GetSamplingCount) GetSamplingCount = nullptr;
    decltype(&::Velkaron_DioDmSamplingInit) DioDmSamplingInit = nullptr;
    decltype(&::Velkaron_DioDmTerm) DioDmTerm = nullptr;
    decltype(&::Velkaron_DioDmTransferStart) DioDmTransferStart = nullptr;
    decltype(&::Velkaron_DioDmTransferStop) DioDmTransferStop = nullptr;
    decltype(&::Velkaron_DioDmSetStopTrigger) DioDmSetStopTrigger = nullptr;
    decltype(&::Velkaron_DioDmGeneratingInit) DioDmGeneratingInit = nullptr;
    decltype(&::Velkaron_DioGetSampOrGenCount) DioGetSampOrGenCount = nullptr;
    decltype(&::Velkaron_DioGetEdge) DioGetEdge = nullptr;
};

// Driver operations the kit calls itself: the buffer hand-over (to learn
// which sizes of the library's ladder the driver takes, handing buffers
// exactly as the library does), the digital input write position (the
// library exports no pass-through for it), and the digital I/O notification
// hand-over, which a host makes itself. Optional ones may be null.
struct DriverOps {
    decltype(&::CntSamplingSetBuffer) CntSamplingSetBuffer = nullptr;
    decltype(&::DioDmSetBuffer) DioDmSetBuffer = nullptr;
    decltype(&::DioDmGetWritePointer) DioDmGetWritePointer = nullptr;
    decltype(&::DioNotifyEdge) DioNotifyEdge = nullptr;         // optional
    decltype(&::DioNotifyTransfer) DioNotifyTransfer = nullptr; // optional
    decltype(&::DioNotifyCount) DioNotifyCount = nullptr;       // optional
};

// The simulated boards' clock and signals, from whichever loaded module
// exports them; all null with a real driver.
struct SimHooks {
    decltype(&::CntSim_SetLive) CntSetLive = nullptr;
    decltype(&::CntSim_RaiseError) CntRaiseError = nullptr;
    decltype(&::CntSim_RaiseCarryBorrow) CntRaiseCarryBorrow = nullptr;
    decltype(&::DioSim_SetLive) DioSetLive = nullptr;
    decltype(&::DioSim_Edge) DioEdge = nullptr;
    bool Counter() const { return CntSetLive != nullptr; }
    bool Dio() const { return DioSetLive != nullptr && DioEdge != nullptr; }
};

struct Libraries {
    HMODULE velkaron = nullptr;
    HMODULE kcnt = nullptr;
    HMODULE kdio = nullptr;
    std::string velkaronPath, kcntPath, kdioPath;
    VelkaronApi v;
    DriverOps d;
    SimHooks sim;
};

// Which drivers a run needs: those of the boards it checks.
struct Needed {
    bool counter = true;
    bool dio = true;
};

// Loads Velkaron.dll and the drivers it loads, found as it finds them, and
// resolves what the kit calls: `path` when given (a run folder's copy, its
// drivers the tap beside it), else the one beside the kit. False with
// `error` saying what was not found, what would not load, or what a
// library lacks.
bool LoadLibraries(Libraries& libs, std::string& error, const std::string& path = "",
                   Needed needed = {});

} // namespace conform
