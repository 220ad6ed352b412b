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

void TouchPagesKeepingData(void* block, size_t from, size_t to) {
    auto* p = static_cast<unsigned char*>(block);
    for (size_t at = from; at < to; at += 4096)
        InterlockedOr(reinterpret_cast<volatile LONG*>(p + at), 0);
}

} // namespace velkaron
