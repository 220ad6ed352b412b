// Plain code without Win32, so it also builds natively.
#include "acquisition/ring_copy.h"

#include <cstring>

namespace velkaron {

void CopyRun(void* dst, const void* src, size_t values) {
    std::memcpy(dst, src, values * sizeof(uint32_t));
}

} // namespace velkaron
