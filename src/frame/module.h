// Process-wide values besides the board table, and module load and unload.
#pragma once
#include <atomic>
#include <cstdint>

namespace velkaron {

// The module instance handle (HINSTANCE): owner of board window classes and
// windows. The module's own handle in the DLL; the program's in unit tests.
extern void* g_moduleInstance;

// Serialises registrations (a kernel mutex; null if it could not be made,
// in which case registrations run unserialised).
extern void* g_registryLock;

// The window whose WM_CREATE the board window procedure saw last.
extern std::atomic<void*> g_lastCreatedWindow;

// Board windows in existence (counted from WM_NCCREATE to WM_NCDESTROY),
// including those released on another thread and not yet closed by their
// own. While any exist the library keeps a reference to itself.
extern std::atomic<int32_t> g_boardWindows;

// Process attach: records the instance, frees every entry, creates the
// registry lock. Never fails.
void ModuleAttach(void* instance);
// Process detach: closes the registry lock, nothing else.
void ModuleDetach();

} // namespace velkaron
