// The one bulk copy of the library's data paths: every run of frames that
// the transfer or the readout moves goes through CopyRun.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velkaron {

// Copies `values` 32-bit values from `src` to `dst` (non-overlapping).
void CopyRun(void* dst, const void* src, size_t values);

} // namespace velkaron
