// Plain code without Win32, so it also builds natively.
#include "acquisition/ring_copy.h"

#include "acquisition/stream_copy.h"

namespace velkaron {

void CopyRun(void* dst, const void* src, size_t values, size_t ringValues) {
    StreamCopy(dst, src, values * sizeof(uint32_t), ringValues * sizeof(uint32_t));
}

} // namespace velkaron
