#include "velkaron_api.h"

#include <cstdio>
#include <cstdlib>

namespace e2e {

namespace {

template <typename F>
void Resolve(HMODULE module, F& fn, const char* name) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

Api Load() {
    Api a;
    a.module = LoadLibraryA("Velkaron.dll");
    if (!a.module) {
        std::fprintf(stderr, "LoadLibraryA(Velkaron.dll) failed: %lu\n", GetLastError());
        std::abort();
    }
    HMODULE m = a.module;
    Resolve(m, a.Init, "Velkaron_Init");
    Resolve(m, a.DioInit, "Velkaron_DioInit");
    Resolve(m, a.Term, "Velkaron_Term");
    Resolve(m, a.GetWinHandle, "Velkaron_GetWinHandle");
    Resolve(m, a.MsgReset, "Velkaron_MsgReset");
    Resolve(m, a.GetMsgCount, "Velkaron_GetMsgCount");
    Resolve(m, a.GetMsg, "Velkaron_GetMsg");
    Resolve(m, a.CntNotifyCarryBorrow, "?Velkaron_CntNotifyCarryBorrow@@YAJF@Z");
    Resolve(m, a.CntNotifyCountUp, "?Velkaron_CntNotifyCountUp@@YAJFFFF@Z");
    Resolve(m, a.CntNotifyCounterError, "?Velkaron_CntNotifyCounterError@@YAJF@Z");
    Resolve(m, a.CntNotifySamplingCount, "?Velkaron_CntNotifySamplingCount@@YAJFJ@Z");
    Resolve(m, a.CntNotifySamplingStop, "?Velkaron_CntNotifySamplingStop@@YAJF@Z");
    Resolve(m, a.CntNotifyTimer, "?Velkaron_CntNotifyTimer@@YAJFF@Z");
    Resolve(m, a.CntGetSamplingStatus, "Velkaron_CntGetSamplingStatus");
    Resolve(m, a.CntGetSamplingCount, "Velkaron_CntGetSamplingCount");
    Resolve(m, a.CntGetSamplingWritePointer, "Velkaron_CntGetSamplingWritePointer");
    Resolve(m, a.SamplingInit, "Velkaron_SamplingInit");
    Resolve(m, a.SamplingTerm, "Velkaron_SamplingTerm");
    Resolve(m, a.CntSamplingStart, "Velkaron_CntSamplingStart");
    Resolve(m, a.CntSamplingStop, "Velkaron_CntSamplingStop");
    Resolve(m, a.GetSamplingCount, "Velkaron_GetSamplingCount");
    Resolve(m, a.GetFifoStatus, "Velkaron_GetFifoStatus");
    Resolve(m, a.DioGetFifoStatus, "Velkaron_DioGetFifoStatus");
    Resolve(m, a.GetSamplingData, "Velkaron_GetSamplingData");
    Resolve(m, a.DioGetSamplingData, "Velkaron_DioGetSamplingData");
    Resolve(m, a.DioDmSamplingInit, "Velkaron_DioDmSamplingInit");
    Resolve(m, a.DioDmTerm, "Velkaron_DioDmTerm");
    Resolve(m, a.DioDmTransferStart, "Velkaron_DioDmTransferStart");
    Resolve(m, a.DioDmTransferStop, "Velkaron_DioDmTransferStop");
    Resolve(m, a.DioDmSetStopTrigger, "Velkaron_DioDmSetStopTrigger");
    Resolve(m, a.DioDmGeneratingInit, "Velkaron_DioDmGeneratingInit");
    Resolve(m, a.DioGetSampOrGenCount, "Velkaron_DioGetSampOrGenCount");
    Resolve(m, a.DioGetEdge, "Velkaron_DioGetEdge");
    return a;
}

} // namespace

const Api& api() {
    static const Api loaded = Load();
    return loaded;
}

FARPROC Export(const char* name) {
    return GetProcAddress(api().module, name);
}

} // namespace e2e
