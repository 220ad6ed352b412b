// Process-wide values besides the board table, and module load and unload.
#pragma once
#include <atomic>

namespace velkaron {

// The module instance handle (HINSTANCE): owner of board window classes and
// windows. The module's own handle in the DLL; the program's in unit tests.
extern void* g_moduleInstance;

// Serialises registrations (a kernel mutex; null if it could not be made,
// in which case registrations run unserialised).
extern void* g_registryLock;

// The window whose WM_CREATE the board window procedure saw last.
extern std::atomic<void*> g_lastCreatedWindow;

// Process attach: records the instance, frees every entry, creates the
// registry lock. Never fails.
void ModuleAttach(void* instance);
// Process detach: closes the registry lock, nothing else.
void ModuleDetach();

} // namespace velkaron
