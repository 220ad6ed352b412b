// Storage of the native build.
#if !defined(_WIN32)
#include <cstdlib>

#include "os/os.h"

namespace velkaron {

void* AllocZeroed(size_t bytes) {
    if (bytes == 0) return nullptr;
    return std::calloc(1, bytes);
}

void FreeStorage(void* block) { std::free(block); }

} // namespace velkaron
#endif
