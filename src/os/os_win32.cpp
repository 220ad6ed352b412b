// Storage of the Windows build.
#include "os/os.h"

namespace velkaron {

void* AllocZeroed(size_t bytes) {
    if (bytes == 0) return nullptr;
    return GlobalAlloc(GPTR, bytes);
}

void FreeStorage(void* block) {
    if (block) GlobalFree(block);
}

} // namespace velkaron
