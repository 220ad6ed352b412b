/*
 * Defines the process-wide values; attach stores the instance handle first, then initialises the
 * board table.
 */
#include "frame/module.h"

#include "frame/board_table.h"

namespace velkaron {

void* g_moduleInstance = nullptr;
void* g_registryLock = nullptr;
std::atomic<void*> g_lastCreatedWindow{nullptr};

void ModuleAttach(void* instance) {
    g_moduleInstance = instance;
    InitBoardTable();
}

} // namespace velkaron
