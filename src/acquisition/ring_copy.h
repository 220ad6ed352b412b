// The one bulk copy of the library's data paths: every run of frames that
// the transfer or the readout moves goes through CopyRun.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velkaron {

// Copies `values` 32-bit values from `src` to `dst` (non-overlapping).
// `ringValues`: the size of the ring `dst` lies in when the run goes into
// the sample ring, 0 when it goes anywhere else: a ring larger than the
// cache was last written a lap ago, and the copy stores past the cache.
void CopyRun(void* dst, const void* src, size_t values, size_t ringValues = 0);

} // namespace velkaron
