// Zero-filled storage from the Windows global allocator. Byte counts are
// size_t and computed with an overflow check by the callers (CheckedBytes).
#pragma once
#include <cstddef>
#include <cstdint>

namespace velkaron {

void* AllocZeroed(size_t bytes); // null on failure (or for 0 bytes)
void FreeStorage(void* block);   // null is ignored

// Writes a zero into every page of a zero-filled block taken with
// AllocZeroed, before anyone else writes into it, so the system maps the
// pages now rather than at the first write of a transfer: the set-up pays
// for them, not the first passes of the acquisition. Null or 0 bytes does
// nothing.
void PrefaultPages(void* block, size_t bytes);

// count * elementSize, or 0 when the product does not fit in size_t.
inline size_t CheckedBytes(uint64_t count, size_t elementSize) {
    if (elementSize != 0 && count > SIZE_MAX / elementSize) return 0;
    return static_cast<size_t>(count) * elementSize;
}

} // namespace velkaron
