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
        // system reclaims everything: nothing but the registry lock is
        // touched. A library unload also tries the stops of the buffers kept
        // after refused stops once more and frees those the driver stopped.
        if (!reserved) velkaron::RetryAllKeptBuffers();
        velkaron::ModuleDetach();
        break;
    default:
        break;
    }
    (void)reserved;
    return TRUE;
}
