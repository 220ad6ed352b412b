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

#include "velkaron.h"

namespace conform {

struct VelkaronApi {
    int32_t (*Init)(int16_t, int32_t*, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t (*DioInit)(int16_t, int32_t*, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t (*Term)(int16_t) = nullptr;
    int32_t (*GetWinHandle)(int16_t, HWND*) = nullptr;
    int32_t (*MsgReset)(int16_t, int32_t) = nullptr;
    int32_t (*GetMsgCount)(int16_t, int32_t, int32_t*, VelkaronEventRecord*) = nullptr;
    int32_t (*GetMsg)(int16_t, int32_t, uint32_t, int32_t*, VelkaronEventRecord*) = nullptr;
    long (*CntNotifyCountUp)(short, short, short, short) = nullptr;
    long (*CntNotifyCounterError)(short) = nullptr;
    long (*CntNotifyCarryBorrow)(short) = nullptr;
    long (*CntNotifySamplingCount)(short, long) = nullptr;
    long (*CntNotifySamplingStop)(short) = nullptr;
    long (*CntNotifyTimer)(short, short) = nullptr;
    int32_t (*CntGetSamplingStatus)(int16_t, int32_t*) = nullptr;
    int32_t (*CntGetSamplingWritePointer)(int16_t, uint32_t*, uint32_t*, uint32_t*) = nullptr;
    int32_t (*SamplingInit)(int16_t, int16_t, uint32_t, int16_t) = nullptr;
    int32_t (*SamplingTerm)(int16_t) = nullptr;
    int32_t (*CntSamplingStart)(int16_t) = nullptr;
    int32_t (*CntSamplingStop)(int16_t) = nullptr;
    int32_t (*GetSamplingCount)(int16_t, int32_t*, int32_t*, int32_t*) = nullptr;
    int32_t (*DioDmSamplingInit)(int16_t, uint32_t, int16_t) = nullptr;
    int32_t (*DioDmTerm)(int16_t, int16_t) = nullptr;
    int32_t (*DioDmTransferStart)(int16_t, int16_t) = nullptr;
    int32_t (*DioDmTransferStop)(int16_t, int16_t) = nullptr;
    int32_t (*DioDmSetStopTrigger)(int16_t, int16_t, int16_t) = nullptr;
    int32_t (*DioDmGeneratingInit)(int16_t, const int32_t*, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t (*DioGetSampOrGenCount)(int16_t, int16_t, uint32_t*, int32_t*, uint32_t*, int32_t*) = nullptr;
    int32_t (*DioGetEdge)(int16_t, int16_t, int16_t, int16_t*, int32_t*) = nullptr;
};

// Driver operations the kit calls itself: the buffer hand-over (to learn
// which sizes of the library's ladder the driver takes, handing buffers
// exactly as the library does), the digital input write position (the
// library exports no pass-through for it), and the digital I/O notification
// hand-over, which a host makes itself. Optional ones may be null.
struct DriverOps {
    int32_t (*CntSamplingSetBuffer)(int16_t, uint32_t*, int16_t, uint32_t, int16_t) = nullptr;
    int32_t (*DioDmSetBuffer)(int16_t, int16_t, uint32_t*, uint32_t, int16_t) = nullptr;
    int32_t (*DioDmGetWritePointer)(int16_t, int16_t, uint32_t*, uint32_t*, uint32_t*) = nullptr;
    int32_t (*DioNotifyEdge)(int16_t, void*) = nullptr;     // optional
    int32_t (*DioNotifyTransfer)(int16_t, void*) = nullptr; // optional
    int32_t (*DioNotifyCount)(int16_t, int16_t, uint32_t, void*) = nullptr; // optional
};

// The simulated boards' clock and signals, from whichever loaded module
// exports them; all null with a real driver.
struct SimHooks {
    int32_t (*CntSetLive)(int16_t, double) = nullptr;
    int32_t (*CntRaiseError)(int16_t, int16_t, int16_t) = nullptr;
    int32_t (*CntRaiseCarryBorrow)(int16_t, int16_t, int16_t) = nullptr;
    int32_t (*DioSetLive)(int16_t, int16_t, double) = nullptr;
    int32_t (*DioEdge)(int16_t, int16_t, int16_t, int32_t) = nullptr;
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

// Loads Velkaron.dll (which loads the drivers) and resolves what the kit
// calls: `path` when given (its drivers are then looked for beside it
// first), else the one beside the kit. False with `error` saying what is
// missing.
bool LoadLibraries(Libraries& libs, std::string& error, const std::string& path = "");

} // namespace conform
