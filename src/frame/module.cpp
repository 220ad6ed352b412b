#include "frame/module.h"

#include <windows.h>

#include "frame/board_table.h"

namespace velkaron {

void* g_moduleInstance = nullptr;
void* g_registryLock = nullptr;
std::atomic<void*> g_lastCreatedWindow{nullptr};
std::atomic<int32_t> g_boardWindows{0};

void ModuleAttach(void* instance) {
    g_moduleInstance = instance;
    InitBoardTable();
    // A failed creation leaves the lock null; registrations then run
    // without it rather than the load failing.
    g_registryLock = CreateMutexA(nullptr, FALSE, nullptr);
}

void ModuleDetach() {
    if (g_registryLock) {
        CloseHandle(static_cast<HANDLE>(g_registryLock));
        g_registryLock = nullptr;
    }
}

} // namespace velkaron
