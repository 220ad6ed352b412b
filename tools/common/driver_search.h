// The tools find the board drivers exactly as Velkaron.dll does, through
// the library's own function (driver_load.h), so a tool never talks to one
// driver while the library in the same process talks to another. Never
// from the current folder or PATH.
#pragma once
#include <windows.h>

#include <string>

namespace velkaron_tools {

struct DriverSearch {
    enum Outcome { Loaded, NotFound, NotLoadable };
    Outcome outcome = NotFound;
    HMODULE module = nullptr; // when Loaded
    std::string path;         // the file loaded, or the one that would not load
    // When not Loaded: what was found where, and where it looked.
    std::string error;
};

// The module that holds Velkaron's code in this process: Velkaron.dll when
// it is loaded, else the program (the library linked in).
HMODULE VelkaronModule();
// Finds and loads the driver `name` ("KCNT.DLL") as the library does.
DriverSearch FindDriver(const wchar_t* name);
// The same with the library's file taken to be in `libraryFolder` (ending
// in a backslash).
DriverSearch FindDriverBeside(const std::wstring& libraryFolder, const wchar_t* name);

} // namespace velkaron_tools
