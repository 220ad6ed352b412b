/*
 * Loads Velkaron.dll and its two drivers and fills a Libraries structure with their handles, paths
 * and function pointers. LoadLibraries runs the steps in a fixed order: the library first, since
 * LoadDriver searches from its folder, then the drivers, then the exports, and the simulator
 * controls last, because ModuleExporting finds only modules already loaded. Bind separates
 * required functions, whose names are gathered into one error, from optional ones, which may stay
 * null.
 */
#include "conform_api.h"

#include <psapi.h>

#include <vector>

#include "driver_load.h"
#include "driver_search.h"
#include "find_export.h"
#include "sim_controls.h"
#include "unicode_names.h"

namespace conform {

namespace {

using velkaron_tools::FindExport;

// The loaded module that exports `name` (the simulated drivers may sit
// behind a driver tap under another name); null when none does.
HMODULE ModuleExporting(const char* name) {
    // Room for 256 handles. EnumProcessModules reports the bytes needed for the whole list, not
    // the bytes it stored, so the count is cut to the array's size below: with 300 modules loaded,
    // the first 256 are looked at.
    std::vector<HMODULE> modules(256);
    DWORD bytes = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(),
                            static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &bytes))
        return nullptr;
    const size_t n = bytes / sizeof(HMODULE) < modules.size() ? bytes / sizeof(HMODULE)
                                                               : modules.size();
    for (size_t i = 0; i < n; ++i)
        if (GetProcAddress(modules[i], name)) return modules[i];
    return nullptr;
}

std::string ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH];
    // A result equal to the buffer size means the path was cut short; "?" is given then rather
    // than a wrong path.
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::string("?")
                                   : velkaron_tools::WideToUtf8(std::wstring(path, n));
}

// Binds `name` of `module` into `fn`, typed as `fn` is; a required one that
// is absent is added to `missing`.
template <class Fn>
void Bind(HMODULE module, const char* name, Fn& fn, std::string* missing) {
    // Fn is deduced from the field, so the field's declaration alone fixes the signature the
    // export is called with. Nothing checks it against the library, and a changed declaration
    // changes the call.
    fn = FindExport<Fn>(module, name);
    if (!fn && missing) *missing += std::string(missing->empty() ? "" : ", ") + name;
}

// Every function here is required, whichever driver the caller needs. The search goes on after a
// miss, so one error lists all the absent names. A decorated name contains the parameter types: if
// the library changes them, the export gets another name and is reported as missing.
void BindVelkaron(HMODULE m, VelkaronApi& v, std::string& missing) {
    Bind(m, "Velkaron_Init", v.Init, &missing);
    Bind(m, "Velkaron_DioInit", v.DioInit, &missing);
    Bind(m, "Velkaron_Term", v.Term, &missing);
    Bind(m, "Velkaron_GetWinHandle", v.GetWinHandle, &missing);
    Bind(m, "Velkaron_MsgReset", v.MsgReset, &missing);
    Bind(m, "Velkaron_GetMsgCount", v.GetMsgCount, &missing);
    Bind(m, "Velkaron_GetMsg", v.GetMsg, &missing);
    // The decorated names these six keep in the export table.
    Bind(m, "?Velkaron_CntNotifyCountUp@@YAJFFFF@Z", v.CntNotifyCountUp, &missing);
    Bind(m, "?Velkaron_CntNotifyCounterError@@YAJF@Z", v.CntNotifyCounterError, &missing);
    Bind(m, "?Velkaron_CntNotifyCarryBorrow@@YAJF@Z", v.CntNotifyCarryBorrow, &missing);
    Bind(m, "?Velkaron_CntNotifySamplingCount@@YAJFJ@Z", v.CntNotifySamplingCount, &missing);
    Bind(m, "?Velkaron_CntNotifySamplingStop@@YAJF@Z", v.CntNotifySamplingStop, &missing);
    Bind(m, "?Velkaron_CntNotifyTimer@@YAJFF@Z", v.CntNotifyTimer, &missing);
    Bind(m, "Velkaron_CntGetSamplingStatus", v.CntGetSamplingStatus, &missing);
    Bind(m, "Velkaron_CntGetSamplingWritePointer", v.CntGetSamplingWritePointer, &missing);
    Bind(m, "Velkaron_SamplingInit", v.SamplingInit, &missing);
    Bind(m, "Velkaron_SamplingTerm", v.SamplingTerm, &missing);
    Bind(m, "Velkaron_CntSamplingStart", v.CntSamplingStart, &missing);
    Bind(m, "Velkaron_CntSamplingStop", v.CntSamplingStop, &missing);
    Bind(m, "Velkaron_GetSamplingCount", v.GetSamplingCount, &missing);
    Bind(m, "Velkaron_DioDmSamplingInit", v.DioDmSamplingInit, &missing);
    Bind(m, "Velkaron_DioDmTerm", v.DioDmTerm, &missing);
    Bind(m, "Velkaron_DioDmTransferStart", v.DioDmTransferStart, &missing);
    Bind(m, "Velkaron_DioDmTransferStop", v.DioDmTransferStop, &missing);
    Bind(m, "Velkaron_DioDmSetStopTrigger", v.DioDmSetStopTrigger, &missing);
    Bind(m, "Velkaron_DioDmGeneratingInit", v.DioDmGeneratingInit, &missing);
    Bind(m, "Velkaron_DioGetSampOrGenCount", v.DioGetSampOrGenCount, &missing);
    Bind(m, "Velkaron_DioGetEdge", v.DioGetEdge, &missing);
}

// Loads the driver `name` as Velkaron.dll in `velkaron` does; false with
// `error` saying where it looked, or which file would not load and why.
bool LoadDriver(HMODULE velkaron, const wchar_t* name, HMODULE& module, std::string& path,
                std::string& error) {
    wchar_t folder[MAX_PATH];
    // When the library's folder cannot be determined, the search is given an empty folder name.
    // `error` is written only on failure, so the caller's text stays empty for a driver that
    // loaded.
    const bool known = velkaron_driverload::ModuleFolder(velkaron, folder) > 0;
    const velkaron_tools::DriverSearch found =
        velkaron_tools::FindDriverBeside(known ? folder : L"", name);
    module = found.module;
    path = found.outcome == velkaron_tools::DriverSearch::Loaded ? found.path : "not loaded";
    if (!module) error = found.error;
    return module != nullptr;
}

} // namespace

// With `path` empty, Velkaron.dll is looked for in the program's folder and System32. Otherwise
// that very file is loaded and its own dependencies are searched from its folder, for which
// Windows needs `path` to be absolute. On false, `libs` keeps whatever the finished steps put
// there, and `error` says which step failed.
bool LoadLibraries(Libraries& libs, std::string& error, const std::string& path, Needed needed) {
    // Beside the kit (or the run folder's copy), never from the current
    // folder or PATH.
    libs.velkaron =
        path.empty()
            ? LoadLibraryExW(L"Velkaron.dll", nullptr,
                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)
            : LoadLibraryExW(velkaron_tools::Utf8ToWide(path).c_str(), nullptr,
                             LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!libs.velkaron) {
        error = "Velkaron.dll could not be loaded (" + velkaron_tools::SystemErrorText(GetLastError()) +
                "): it must be beside the kit";
        return false;
    }
    libs.velkaronPath = ModulePath(libs.velkaron);
    if (!path.empty()) {
        // A tap in front loads the real drivers beside it at its first call;
        // loaded now (the very files, by full path), their simulator
        // control functions, if any, are found below.
        const std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
        // For C:\run\Velkaron.dll these are C:\run\KCNT_real.dll and C:\run\KDIO_real.dll. The
        // result is ignored because a folder without a tap need not have them; a file that does
        // load stays loaded for ModuleExporting.
        for (const char* real : {"KCNT_real.dll", "KDIO_real.dll"})
            LoadLibraryExW(velkaron_tools::Utf8ToWide(folder + real).c_str(), nullptr,
                           LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    std::string counterError, dioError;
    // Both drivers are tried even when only one is needed, so the handle and path of the other are
    // filled in where possible. Its failure counts only if `needed` asks for it.
    const bool kcnt = LoadDriver(libs.velkaron, L"KCNT.DLL", libs.kcnt, libs.kcntPath, counterError);
    const bool kdio = LoadDriver(libs.velkaron, L"KDIO.DLL", libs.kdio, libs.kdioPath, dioError);
    if ((needed.counter && !kcnt) || (needed.dio && !kdio)) {
        // With both needed and both failing, the two texts are joined by "; "; otherwise only the
        // failing needed driver is named.
        error = needed.counter && !kcnt ? counterError : "";
        if (needed.dio && !kdio) error += (error.empty() ? "" : "; ") + dioError;
        return false;
    }
    std::string missing;
    BindVelkaron(libs.velkaron, libs.v, missing);
    // The handle is not null here: a needed driver that failed to load has already returned above.
    // A driver that is not needed adds nothing to `missing`.
    if (needed.counter) Bind(libs.kcnt, "CntSamplingSetBuffer", libs.d.CntSamplingSetBuffer, &missing);
    if (needed.dio) {
        Bind(libs.kdio, "DioDmSetBuffer", libs.d.DioDmSetBuffer, &missing);
        Bind(libs.kdio, "DioDmGetWritePointer", libs.d.DioDmGetWritePointer, &missing);
    }
    if (!missing.empty()) {
        error = "missing in " + libs.velkaronPath + " or its drivers: " + missing;
        return false;
    }
    // Passing nullptr makes these optional: a driver without them does not fail the load, and the
    // field is null, so callers test it before the call.
    Bind(libs.kdio, "DioNotifyEdge", libs.d.DioNotifyEdge, nullptr);
    Bind(libs.kdio, "DioNotifyTransfer", libs.d.DioNotifyTransfer, nullptr);
    Bind(libs.kdio, "DioNotifyCount", libs.d.DioNotifyCount, nullptr);
    // One export identifies the simulator's module, and the other controls are taken from that
    // same module, so they act on the same simulator. The module can differ from libs.kcnt or
    // libs.kdio when a tap sits in front.
    const HMODULE cntSim = ModuleExporting("CntSim_SetLive");
    const HMODULE dioSim = ModuleExporting("DioSim_SetLive");
    Bind(cntSim, "CntSim_SetLive", libs.sim.CntSetLive, nullptr);
    Bind(cntSim, "CntSim_RaiseError", libs.sim.CntRaiseError, nullptr);
    Bind(cntSim, "CntSim_RaiseCarryBorrow", libs.sim.CntRaiseCarryBorrow, nullptr);
    Bind(dioSim, "DioSim_SetLive", libs.sim.DioSetLive, nullptr);
    Bind(dioSim, "DioSim_Edge", libs.sim.DioEdge, nullptr);
    // Finding the export is not enough: the pointer is dropped when the check does not confirm it.
    // A non-null CntSetLive or DioSetLive therefore means both found and confirmed. The raise and
    // edge pointers are not cleared here, so the SetLive fields are the ones to test for a working
    // simulator.
    if (!velkaron_tools::CounterControlsAnswer(libs.sim.CntSetLive)) libs.sim.CntSetLive = nullptr;
    if (!velkaron_tools::DioControlsAnswer(libs.sim.DioSetLive)) libs.sim.DioSetLive = nullptr;
    return true;
}

} // namespace conform
