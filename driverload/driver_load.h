// Where a board driver library (KCNT.DLL, KDIO.DLL) is loaded from. The
// library and the tools that host it both load their drivers through this
// one function, so a process never holds two different drivers of one
// name: whoever loads first, the other finds the same file.
//
// The places, in this order: the folder of Velkaron.dll itself (a host
// keeps the library and its drivers together; a run folder with a driver
// tap in front of the drivers relies on it), then the application's folder
// (a host that ships or copies a driver keeps it beside itself) and
// System32 (where a driver installation puts it). Never the current folder
// or PATH, so that no file planted there is loaded in the driver's place;
// Velkaron.dll's folder is as trusted as the library in it.
//
// Header-only, Win32 and the C++ language alone: it is compiled into the
// library and into the tools.
#pragma once
#include <windows.h>

namespace velkaron_driverload {

// The two attempts a load makes, for a caller that explains a failure:
// the error of each (0 when it loaded or was not made).
struct LoadAttempts {
    DWORD besideLibrary = 0; // by full path in the library's folder
    DWORD byName = 0;        // by name, from the application's folder or System32
};

// The folder of `module`'s file, ending in a backslash, in `folder`; its
// length, or 0 when the path is unknown or too long.
inline size_t ModuleFolder(HMODULE module, wchar_t (&folder)[MAX_PATH]) {
    const DWORD n = GetModuleFileNameW(module, folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    size_t end = n;
    while (end > 0 && folder[end - 1] != L'\\' && folder[end - 1] != L'/') --end;
    folder[end] = L'\0';
    return end;
}

// Loads the driver `name` ("KCNT.DLL") for the library whose file is in
// `libraryFolder` (ending in a backslash; null when unknown). Null when no
// place has a loadable one; `attempts`, when given, says why. A broken file
// raises no system dialog (the thread's error mode is set for the load
// alone).
inline HMODULE LoadDriverBeside(const wchar_t* libraryFolder, const wchar_t* name,
                                LoadAttempts* attempts = nullptr) {
    LoadAttempts local;
    LoadAttempts& tried = attempts ? *attempts : local;
    tried = LoadAttempts{};
    DWORD oldMode = 0;
    const BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE module = nullptr;
    size_t folder = 0, nameLength = 0;
    while (libraryFolder && libraryFolder[folder]) ++folder;
    while (name[nameLength]) ++nameLength;
    if (folder > 0 && folder + nameLength < MAX_PATH) {
        wchar_t path[MAX_PATH];
        for (size_t i = 0; i < folder; ++i) path[i] = libraryFolder[i];
        for (size_t i = 0; i <= nameLength; ++i) path[folder + i] = name[i];
        // By full path; the driver's own imports come from its folder or System32.
        module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) tried.besideLibrary = GetLastError();
    }
    if (!module) {
        module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) tried.byName = GetLastError();
    }
    if (modeSet) SetThreadErrorMode(oldMode, nullptr);
    return module;
}

// The same for the library in `libraryModule` (Velkaron.dll, or the
// program it is linked into).
inline HMODULE LoadDriver(HMODULE libraryModule, const wchar_t* name, LoadAttempts* attempts = nullptr) {
    wchar_t folder[MAX_PATH];
    const bool known = libraryModule && ModuleFolder(libraryModule, folder) > 0;
    return LoadDriverBeside(known ? folder : nullptr, name, attempts);
}

} // namespace velkaron_driverload
