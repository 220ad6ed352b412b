// Entry point of Velkaron.dll.
#include <windows.h>

#include "frame/module.h"
#include "quarantine/quarantine.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        velkaron::ModuleAttach(instance);
        break;
    case DLL_PROCESS_DETACH:
        // On process exit (reserved non-null) other threads are gone and the
        // system reclaims everything; closing the lock is all unload does.
        // An unload frees the buffers kept after refused stops once the
        // driver accepts their stop now.
        if (!reserved) velkaron::RetryAllKeptBuffers();
        velkaron::ModuleDetach();
        break;
    default:
        break;
    }
    (void)reserved;
    return TRUE;
}
