// A driver's export bound by name with the type of its declaration: the
// simulator's controls and the driver operations are declared once, in
// their headers, and a tool takes their types from there with decltype,
// never typing a signature again.
//
//   auto setLive = VELKARON_FIND_EXPORT(kcnt, CntSim_SetLive);
//   // decltype(&::CntSim_SetLive); null when the library lacks it
#pragma once
#include <windows.h>

namespace velkaron_tools {

template <typename Fn>
Fn FindExport(HMODULE module, const char* name) {
    FARPROC p = module ? GetProcAddress(module, name) : nullptr;
    // Through the generic function pointer type, which converts to any other.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

} // namespace velkaron_tools

// The export `function` of `module`, typed as `function` is declared.
#define VELKARON_FIND_EXPORT(module, function) \
    ::velkaron_tools::FindExport<decltype(&::function)>((module), #function)
