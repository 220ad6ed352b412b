// Process-wide values besides the board table, and what the module's load
// does.
#pragma once
#include <atomic>

namespace velkaron {

// The module instance handle (HINSTANCE): owner of board window classes and
// windows. The module's own handle in the DLL; the program's in unit tests.
extern void* g_moduleInstance;

// Serialises registrations: a lock word, zero its initial state, so there is
// nothing to create at load or close at unload.
extern void* g_registryLock;

// The window whose WM_CREATE the board window procedure saw last.
extern std::atomic<void*> g_lastCreatedWindow;

// Process attach: records the instance and frees every entry. Calls into no
// other module, so it is safe under the loader lock. Never fails.
void ModuleAttach(void* instance);

} // namespace velkaron
