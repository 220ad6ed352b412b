/*
 * Builds the table of function pointers through which the tests call the DLL. The first call of
 * api() loads the module and fills the table, and later calls return the same one. ResolveApi does
 * the filling and also works on a module the caller has loaded itself. Export looks up a single
 * name in the module that api() holds.
 */
#include "velkaron_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace e2e {

namespace {

// F is deduced from the table's field, so the field's declared signature is what the address is
// cast to; GetProcAddress itself checks only the name.
template <typename F>
void Resolve(HMODULE module, F& fn, const char* name, std::string* missing) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    // Names are separated by one space, with none before the first. The text is appended to, so
    // missing must not be null and may already hold names.
    if (!fn) *missing += std::string(missing->empty() ? "" : " ") + name;
}

} // namespace

Api ResolveApi(HMODULE m, std::string* missing) {
    Api a;
    a.module = m;
    Resolve(m, a.Init, "Velkaron_Init", missing);
    Resolve(m, a.DioInit, "Velkaron_DioInit", missing);
    Resolve(m, a.Term, "Velkaron_Term", missing);
    Resolve(m, a.GetWinHandle, "Velkaron_GetWinHandle", missing);
    Resolve(m, a.MsgReset, "Velkaron_MsgReset", missing);
    Resolve(m, a.GetMsgCount, "Velkaron_GetMsgCount", missing);
    Resolve(m, a.GetMsg, "Velkaron_GetMsg", missing);
    // The C++ exports carry their signature in the name: YAJF is a __cdecl function returning long
    // and taking one short. A changed parameter list changes the name, so this string and the
    // field's type must change together. long has 32 bits on Windows, which matches the int32_t in
    // the fields.
    Resolve(m, a.CntNotifyCarryBorrow, "?Velkaron_CntNotifyCarryBorrow@@YAJF@Z", missing);
    Resolve(m, a.CntNotifyCountUp, "?Velkaron_CntNotifyCountUp@@YAJFFFF@Z", missing);
    Resolve(m, a.CntNotifyCounterError, "?Velkaron_CntNotifyCounterError@@YAJF@Z", missing);
    Resolve(m, a.CntNotifySamplingCount, "?Velkaron_CntNotifySamplingCount@@YAJFJ@Z", missing);
    Resolve(m, a.CntNotifySamplingStop, "?Velkaron_CntNotifySamplingStop@@YAJF@Z", missing);
    Resolve(m, a.CntNotifyTimer, "?Velkaron_CntNotifyTimer@@YAJFF@Z", missing);
    Resolve(m, a.CntGetSamplingStatus, "Velkaron_CntGetSamplingStatus", missing);
    Resolve(m, a.CntGetSamplingCount, "Velkaron_CntGetSamplingCount", missing);
    Resolve(m, a.CntGetSamplingWritePointer, "Velkaron_CntGetSamplingWritePointer", missing);
    Resolve(m, a.SamplingInit, "Velkaron_SamplingInit", missing);
    Resolve(m, a.SamplingTerm, "Velkaron_SamplingTerm", missing);
    Resolve(m, a.CntSamplingStart, "Velkaron_CntSamplingStart", missing);
    Resolve(m, a.CntSamplingStop, "Velkaron_CntSamplingStop", missing);
    Resolve(m, a.GetSamplingCount, "Velkaron_GetSamplingCount", missing);
    Resolve(m, a.GetFifoStatus, "Velkaron_GetFifoStatus", missing);
    Resolve(m, a.DioGetFifoStatus, "Velkaron_DioGetFifoStatus", missing);
    Resolve(m, a.GetSamplingData, "Velkaron_GetSamplingData", missing);
    Resolve(m, a.DioGetSamplingData, "Velkaron_DioGetSamplingData", missing);
    Resolve(m, a.DioDmSamplingInit, "Velkaron_DioDmSamplingInit", missing);
    Resolve(m, a.DioDmTerm, "Velkaron_DioDmTerm", missing);
    Resolve(m, a.DioDmTransferStart, "Velkaron_DioDmTransferStart", missing);
    Resolve(m, a.DioDmTransferStop, "Velkaron_DioDmTransferStop", missing);
    Resolve(m, a.DioDmSetStopTrigger, "Velkaron_DioDmSetStopTrigger", missing);
    Resolve(m, a.DioDmGeneratingInit, "Velkaron_DioDmGeneratingInit", missing);
    Resolve(m, a.DioGetSampOrGenCount, "Velkaron_DioGetSampOrGenCount", missing);
    Resolve(m, a.DioGetEdge, "Velkaron_DioGetEdge", missing);
    return a;
}

namespace {

// Only a failed load aborts the process. An absent export leaves its pointer null, and the names
// collected in missing are dropped on return.
Api Load() {
    HMODULE module = LoadLibraryA("Velkaron.dll");
    if (!module) {
        std::fprintf(stderr, "LoadLibraryA(Velkaron.dll) failed: %lu\n", GetLastError());
        std::abort();
    }
    std::string missing;
    return ResolveApi(module, &missing);
}

} // namespace

const Api& api() {
    // A function-local static is initialized once even when several threads make the first call
    // together.
    static const Api loaded = Load();
    return loaded;
}

// Goes through api(), so it may be the call that loads the DLL. C++ exports need their decorated
// name here too.
FARPROC Export(const char* name) {
    return GetProcAddress(api().module, name);
}

} // namespace e2e
