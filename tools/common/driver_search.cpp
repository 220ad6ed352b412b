/*
 * Loads a board driver and, when that fails, explains the failure in words. FindDriver starts from
 * the folder of the module that holds the library's code, and FindDriverBeside leaves the load
 * itself to the shared loader. The folders are looked through only after a failed load, to tell a
 * missing file from one that would not load; a file found there is not tried again.
 */
#include "driver_search.h"

#include "driver_load.h"
#include "unicode_names.h"

namespace velkaron_tools {

namespace {

std::wstring FolderOf(HMODULE module) {
    wchar_t folder[MAX_PATH];
    return velkaron_driverload::ModuleFolder(module, folder) ? std::wstring(folder) : std::wstring();
}

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // For a buffer too small the call returns the size it needs, so n counts characters only when
    // it is below MAX_PATH. The empty result makes the caller skip this place.
    if (n == 0 || n >= MAX_PATH - 1) return {};
    std::wstring s(folder, n);
    if (s.back() != L'\\') s += L'\\';
    return s;
}

bool IsFile(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string LoadProblem(DWORD code) {
    if (code == ERROR_BAD_EXE_FORMAT)
        return "not a loadable 64-bit library (bad image, error " + std::to_string(code) + ")";
    return SystemErrorText(code);
}

} // namespace

HMODULE VelkaronModule() {
    const HMODULE dll = GetModuleHandleW(L"Velkaron.dll");
    return dll ? dll : GetModuleHandleW(nullptr);
}

DriverSearch FindDriver(const wchar_t* name) { return FindDriverBeside(FolderOf(VelkaronModule()), name); }

DriverSearch FindDriverBeside(const std::wstring& libraryFolder, const wchar_t* name) {
    DriverSearch found;
    velkaron_driverload::LoadAttempts attempts;
    found.module = velkaron_driverload::LoadDriverBeside(libraryFolder.empty() ? nullptr : libraryFolder.c_str(),
                                                         name, &attempts);
    const std::string driver = WideToUtf8(name);
    if (found.module) {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(found.module, path, MAX_PATH);
        // A path that was cut short comes back as n == MAX_PATH; the bare driver name is reported
        // then.
        found.path = n && n < MAX_PATH ? WideToUtf8(std::wstring(path, n)) : driver;
        found.outcome = DriverSearch::Loaded;
        return found;
    }
    // The places in the order the load tried them, each with its error.
    const std::wstring places[3] = {libraryFolder, FolderOf(GetModuleHandleW(nullptr)), SystemFolder()};
    // The last two places share the error of the load by name.
    const DWORD errors[3] = {attempts.besideLibrary, attempts.byName, attempts.byName};
    std::string looked;
    for (int i = 0; i < 3; ++i) {
        // With the library linked into the program the first two places are the same folder, which
        // is then named once.
        if (places[i].empty() || (i > 0 && places[i] == places[0]) || (i > 1 && places[i] == places[1])) continue;
        looked += (looked.empty() ? "" : ", ") + WideToUtf8(places[i]);
        // The first file found settles outcome, path and error; later places no longer change
        // them.
        if (found.outcome == DriverSearch::NotFound && IsFile(places[i] + name)) {
            found.outcome = DriverSearch::NotLoadable;
            found.path = WideToUtf8(places[i] + name);
            found.error = driver + " was found at " + found.path + " but cannot be loaded: " + LoadProblem(errors[i]);
        }
    }
    if (found.outcome == DriverSearch::NotFound)
        found.error = driver + " was not found: looked in " + looked +
                      " (the library's folder, the program's and System32; never the current folder or PATH)";
    return found;
}

} // namespace velkaron_tools
