// The host's view of Velkaron.dll for the end-to-end tests: the DLL loaded
// with LoadLibraryA and every export resolved by its exact exported name.
// The public header supplies the constants and the event record; none of its
// functions is linked.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "velkaron.h"

namespace e2e {

using Event = VelkaronEventRecord;

struct Api {
    HMODULE module = nullptr;

    // Registration and events.
    int32_t (*Init)(int16_t, int32_t*, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t (*DioInit)(int16_t, int32_t*, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t (*Term)(int16_t) = nullptr;
    int32_t (*GetWinHandle)(int16_t, HWND*) = nullptr;
    int32_t (*MsgReset)(int16_t, int32_t) = nullptr;
    int32_t (*GetMsgCount)(int16_t, int32_t, int32_t*, Event*) = nullptr;
    int32_t (*GetMsg)(int16_t, int32_t, uint32_t, int32_t*, Event*) = nullptr;

    // Counter subscriptions (decorated names) and pass-throughs.
    int32_t (*CntNotifyCarryBorrow)(int16_t) = nullptr;
    int32_t (*CntNotifyCountUp)(int16_t, int16_t, int16_t, int16_t) = nullptr;
    int32_t (*CntNotifyCounterError)(int16_t) = nullptr;
    int32_t (*CntNotifySamplingCount)(int16_t, int32_t) = nullptr;
    int32_t (*CntNotifySamplingStop)(int16_t) = nullptr;
    int32_t (*CntNotifyTimer)(int16_t, int16_t) = nullptr;
    int32_t (*CntGetSamplingStatus)(int16_t, int32_t*) = nullptr;
    int32_t (*CntGetSamplingCount)(int16_t, uint32_t*, uint32_t*) = nullptr;
    int32_t (*CntGetSamplingWritePointer)(int16_t, uint32_t*, uint32_t*, uint32_t*) = nullptr;

    // Counter sampling and readout.
    int32_t (*SamplingInit)(int16_t, int16_t, uint32_t, int16_t) = nullptr;
    int32_t (*SamplingTerm)(int16_t) = nullptr;
    int32_t (*CntSamplingStart)(int16_t) = nullptr;
    int32_t (*CntSamplingStop)(int16_t) = nullptr;
    int32_t (*GetSamplingCount)(int16_t, int32_t*, int32_t*, int32_t*) = nullptr;
    int32_t (*GetFifoStatus)(int16_t, int32_t*) = nullptr;
    int32_t (*DioGetFifoStatus)(int16_t, int32_t*) = nullptr;
    int32_t (*GetSamplingData)(int16_t, uint32_t*, int32_t*, int16_t) = nullptr;
    int32_t (*DioGetSamplingData)(int16_t, uint32_t*, int32_t*, int16_t) = nullptr;

    // Digital I/O.
    int32_t (*DioDmSamplingInit)(int16_t, uint32_t, int16_t) = nullptr;
    int32_t (*DioDmTerm)(int16_t, int16_t) = nullptr;
    int32_t (*DioDmTransferStart)(int16_t, int16_t) = nullptr;
    int32_t (*DioDmTransferStop)(int16_t, int16_t) = nullptr;
    int32_t (*DioDmSetStopTrigger)(int16_t, int16_t, int16_t) = nullptr;
    int32_t (*DioDmGeneratingInit)(int16_t, const int32_t*, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t (*DioGetSampOrGenCount)(int16_t, int16_t, uint32_t*, int32_t*, uint32_t*, int32_t*) = nullptr;
    int32_t (*DioGetEdge)(int16_t, int16_t, int16_t, int16_t*, int32_t*) = nullptr;
};

// Resolves every export of an already loaded Velkaron.dll by its exact
// name; the names of those absent are appended to `missing` (their entries
// stay null).
Api ResolveApi(HMODULE module, std::string* missing);

// Loads Velkaron.dll once per process and resolves every export.
const Api& api();

// Resolves one export by its exact name (null when absent).
FARPROC Export(const char* name);

} // namespace e2e
