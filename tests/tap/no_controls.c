/* A library in the place of a board's own driver behind the tap, for the
 * tap's test: it has none of the simulated drivers' controls (nor any
 * driver operation), as a real driver has none. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}
