// Entry point of Velkaron.dll.
#include <windows.h>

#include "frame/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        velkaron::ModuleAttach(instance);
        break;
    case DLL_PROCESS_DETACH:
        // On process exit (reserved non-null) other threads are gone and the
        // system reclaims everything; closing the lock is all unload does.
        velkaron::ModuleDetach();
        break;
    default:
        break;
    }
    (void)reserved;
    return TRUE;
}
