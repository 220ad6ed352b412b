// The operating-system services the library's core uses, behind thin inline
// wrappers: the board lock, threads, sleeping, the performance counter, the
// timer resolution and zero-filled committed storage. Win32 is the product;
// the POSIX implementation exists so that the core also builds natively and
// runs under the sanitizers.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include "os/os_win32.h"
#else
#include "os/os_posix.h"
#endif

namespace velkaron {

// count * elementSize, or 0 when the product does not fit in size_t.
inline size_t CheckedBytes(uint64_t count, size_t elementSize) {
    if (elementSize != 0 && count > SIZE_MAX / elementSize) return 0;
    return static_cast<size_t>(count) * elementSize;
}

// Zero-filled storage: every buffer, ring, copy and queue the library owns
// comes from AllocZeroed and returns with FreeStorage. Null on failure or
// for 0 bytes; FreeStorage ignores null.
void* AllocZeroed(size_t bytes);
void FreeStorage(void* block);

// Writes a zero into every page of a block fresh from AllocZeroed, before
// anyone else writes into it, so the system maps its pages now rather than
// at the first writes of a transfer: the set-up pays for them, not the
// first passes of an acquisition. A write, not a read: a read may map a
// shared zero page, and the first real write would fault again.
inline void PrefaultPages(void* block, size_t bytes) {
    if (!block || bytes == 0) return;
    constexpr size_t kPage = 4096; // the smallest page size; larger pages are touched more than once
    volatile unsigned char* p = static_cast<volatile unsigned char*>(block);
    for (size_t at = 0; at < bytes; at += kPage) p[at] = 0;
    p[bytes - 1] = 0;
}

// Holds a board's lock word exclusively for its lifetime.
class LockGuard {
public:
    explicit LockGuard(void** word) : word_(word) { os::LockExclusive(word_); }
    ~LockGuard() { os::UnlockExclusive(word_); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    void** word_;
};

} // namespace velkaron
