// Entry point of Velkaron.dll. It runs under the loader lock, so it calls no
// other module: a load records the instance and frees the board table, and
// an unload does nothing. The library pins itself at its first board
// registration, so an unload only ever happens to a library that owns no
// window, thread or buffer.
#include <windows.h>

#include "frame/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) velkaron::ModuleAttach(instance);
    (void)reserved;
    return TRUE;
}
