/*
 * Loads the library and its two drivers, then fills the tables of function pointers the kit calls
 * through. The library goes first because its own path decides where the drivers are looked for,
 * and both drivers are loaded before any lookup so that simulator exports can be found among the
 * loaded modules. Required names that are absent are gathered into one list, so a failure reports
 * them together; optional ones stay null and are for the caller to test. The loaded modules are
 * not released here, which keeps the pointers usable.
 */
#include "conform_api.h"

#include <psapi.h>

#include <vector>

namespace conform {

namespace {

// The loaded module that exports `name` (the simulated drivers may sit
// behind a driver tap under another name); null when none does.
HMODULE ModuleExporting(const char* name) {
    std::vector<HMODULE> modules(256);
    DWORD bytes = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(),
                            static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &bytes))
        return nullptr;
    // bytes is the size that all modules would need, which can exceed the array: with 300 modules
    // it stands for 300 handles while 256 were stored, so n is capped at the array's size.
    const size_t n = bytes / sizeof(HMODULE) < modules.size() ? bytes / sizeof(HMODULE)
                                                               : modules.size();
    for (size_t i = 0; i < n; ++i)
        if (GetProcAddress(modules[i], name)) return modules[i];
    return nullptr;
}

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    // A result equal to the buffer size means the path was cut off, so it is given up for "?"
    // rather than used. A null module would give the program's own path, which is why
    // LoadLibraries tests a driver handle first.
    return n == 0 || n >= sizeof path ? std::string("?") : std::string(path, n);
}

// Velkaron.dll loads each driver on first use: the one beside Velkaron.dll,
// else from the program's folder or System32. The kit loads them by the
// same rule, so that both reach one module (a tap in a run folder included).
HMODULE LoadDriverAsVelkaron(HMODULE velkaron, const char* name) {
    const std::string path = ModulePath(velkaron);
    const size_t slash = path.find_last_of("\\/");
    // An unknown path of "?" has no separator and goes straight to the search by bare name.
    if (slash != std::string::npos) {
        const std::string beside = path.substr(0, slash + 1) + name;
        if (HMODULE m = LoadLibraryExA(beside.c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
            return m;
    }
    // These flags leave the current folder and the PATH out of the search.
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Resolves `name` into `fn`; a required one that is absent is added to
// `missing`.
template <class Fn>
void Resolve(HMODULE module, const char* name, Fn& fn, std::string* missing) {
    // A null module gives a null pointer, so a driver that did not load shows up through the names
    // of its required functions in the missing list.
    fn = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
    if (!fn && missing) *missing += std::string(missing->empty() ? "" : ", ") + name;
}

} // namespace

bool LoadLibraries(Libraries& libs, std::string& error, const std::string& path) {
    libs.velkaron = path.empty() ? LoadLibraryA("Velkaron.dll")
                                 : LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!libs.velkaron) {
        error = "Velkaron.dll could not be loaded (error " + std::to_string(GetLastError()) +
                "): it must be beside the kit or on the PATH";
        return false;
    }
    if (!path.empty()) {
        // A tap in front loads the real drivers beside it at its first call;
        // loaded now (the very files, by full path), their simulator
        // control functions, if any, are found below.
        const std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
        // The results are not looked at: without a tap these files need not exist. If path has no
        // separator, npos + 1 wraps to 0 and the folder is empty.
        for (const char* real : {"KCNT_real.dll", "KDIO_real.dll"})
            LoadLibraryExA((folder + real).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    libs.kcnt = LoadDriverAsVelkaron(libs.velkaron, "KCNT.DLL");
    libs.kdio = LoadDriverAsVelkaron(libs.velkaron, "KDIO.DLL");
    libs.velkaronPath = ModulePath(libs.velkaron);
    libs.kcntPath = libs.kcnt ? ModulePath(libs.kcnt) : "not loaded";
    libs.kdioPath = libs.kdio ? ModulePath(libs.kdio) : "not loaded";

    std::string missing;
    HMODULE m = libs.velkaron;
    VelkaronApi& v = libs.v;
    Resolve(m, "Velkaron_Init", v.Init, &missing);
    Resolve(m, "Velkaron_DioInit", v.DioInit, &missing);
    Resolve(m, "Velkaron_Term", v.Term, &missing);
    Resolve(m, "Velkaron_GetWinHandle", v.GetWinHandle, &missing);
    Resolve(m, "Velkaron_MsgReset", v.MsgReset, &missing);
    Resolve(m, "Velkaron_GetMsgCount", v.GetMsgCount, &missing);
    Resolve(m, "Velkaron_GetMsg", v.GetMsg, &missing);
    // These exports carry decorated C++ names, which spell the signature: in YAJFFFF the J is a
    // long result and each F a short parameter, so the name and the pointer type in VelkaronApi
    // must change together.
    Resolve(m, "?Velkaron_CntNotifyCountUp@@YAJFFFF@Z", v.CntNotifyCountUp, &missing);
    Resolve(m, "?Velkaron_CntNotifyCounterError@@YAJF@Z", v.CntNotifyCounterError, &missing);
    Resolve(m, "?Velkaron_CntNotifyCarryBorrow@@YAJF@Z", v.CntNotifyCarryBorrow, &missing);
    Resolve(m, "?Velkaron_CntNotifySamplingCount@@YAJFJ@Z", v.CntNotifySamplingCount, &missing);
    Resolve(m, "?Velkaron_CntNotifySamplingStop@@YAJF@Z", v.CntNotifySamplingStop, &missing);
    Resolve(m, "?Velkaron_CntNotifyTimer@@YAJFF@Z", v.CntNotifyTimer, &missing);
    Resolve(m, "Velkaron_CntGetSamplingStatus", v.CntGetSamplingStatus, &missing);
    Resolve(m, "Velkaron_CntGetSamplingWritePointer", v.CntGetSamplingWritePointer, &missing);
    Resolve(m, "Velkaron_SamplingInit", v.SamplingInit, &missing);
    Resolve(m, "Velkaron_SamplingTerm", v.SamplingTerm, &missing);
    Resolve(m, "Velkaron_CntSamplingStart", v.CntSamplingStart, &missing);
    Resolve(m, "Velkaron_CntSamplingStop", v.CntSamplingStop, &missing);
    Resolve(m, "Velkaron_GetSamplingCount", v.GetSamplingCount, &missing);
    Resolve(m, "Velkaron_DioDmSamplingInit", v.DioDmSamplingInit, &missing);
    Resolve(m, "Velkaron_DioDmTerm", v.DioDmTerm, &missing);
    Resolve(m, "Velkaron_DioDmTransferStart", v.DioDmTransferStart, &missing);
    Resolve(m, "Velkaron_DioDmTransferStop", v.DioDmTransferStop, &missing);
    Resolve(m, "Velkaron_DioDmSetStopTrigger", v.DioDmSetStopTrigger, &missing);
    Resolve(m, "Velkaron_DioDmGeneratingInit", v.DioDmGeneratingInit, &missing);
    Resolve(m, "Velkaron_DioGetSampOrGenCount", v.DioGetSampOrGenCount, &missing);
    Resolve(m, "Velkaron_DioGetEdge", v.DioGetEdge, &missing);
    Resolve(libs.kcnt, "CntSamplingSetBuffer", libs.d.CntSamplingSetBuffer, &missing);
    Resolve(libs.kdio, "DioDmSetBuffer", libs.d.DioDmSetBuffer, &missing);
    Resolve(libs.kdio, "DioDmGetWritePointer", libs.d.DioDmGetWritePointer, &missing);
    if (!missing.empty()) {
        error = "missing in " + libs.velkaronPath + " or its drivers: " + missing;
        return false;
    }
    // Resolved after the check and with no list to add to, so an absent one just stays null.
    Resolve(libs.kdio, "DioNotifyEdge", libs.d.DioNotifyEdge, nullptr);
    Resolve(libs.kdio, "DioNotifyTransfer", libs.d.DioNotifyTransfer, nullptr);
    Resolve(libs.kdio, "DioNotifyCount", libs.d.DioNotifyCount, nullptr);
    // One export finds the module, then the others are taken from that same module. With real
    // drivers the handle is null and Resolve leaves the whole group null.
    const HMODULE cntSim = ModuleExporting("CntSim_SetLive");
    const HMODULE dioSim = ModuleExporting("DioSim_SetLive");
    Resolve(cntSim, "CntSim_SetLive", libs.sim.CntSetLive, nullptr);
    Resolve(cntSim, "CntSim_RaiseError", libs.sim.CntRaiseError, nullptr);
    Resolve(cntSim, "CntSim_RaiseCarryBorrow", libs.sim.CntRaiseCarryBorrow, nullptr);
    Resolve(dioSim, "DioSim_SetLive", libs.sim.DioSetLive, nullptr);
    Resolve(dioSim, "DioSim_Edge", libs.sim.DioEdge, nullptr);
    return true;
}

} // namespace conform
