#include "frame/memory.h"

#include <windows.h>

namespace velkaron {

void* AllocZeroed(size_t bytes) {
    if (bytes == 0) return nullptr;
    return GlobalAlloc(GPTR, bytes);
}

void PrefaultPages(void* block, size_t bytes) {
    if (!block || bytes == 0) return;
    // The smallest page size Windows uses; a larger page is touched more
    // than once, which costs nothing. A write, not a read: a read would map
    // a shared zero page and the first real write would fault again.
    constexpr size_t kPage = 4096;
    volatile unsigned char* p = static_cast<volatile unsigned char*>(block);
    for (size_t at = 0; at < bytes; at += kPage) p[at] = 0;
    p[bytes - 1] = 0;
}

void FreeStorage(void* block) {
    if (block) GlobalFree(block);
}

} // namespace velkaron
