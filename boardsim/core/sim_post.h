// Posting notifications to subscribed windows.
#pragma once
#include <cstdint>

#include <windows.h>

namespace bsim {

// wparam of a notification: the device id in the low 16 bits, `high` above.
WPARAM NotifyWParam(int16_t id, uint32_t high);

// 0 when posted; BSIM_ERR_NO_WINDOW for a null window; BSIM_ERR_POST_FAILED.
int32_t Post(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Posts one notification per multiple m of `every` with before < m <= after,
// lparam = low 32 bits of m. A single step that crosses more than
// kMaxPostsPerStep multiples posts only the newest of them, so a fast clock
// cannot flood the window's message queue. `shift` is added to each lparam
// (a quirk's shifted parameter; otherwise 0).
constexpr uint64_t kMaxPostsPerStep = 16;
void PostMultiples(HWND window, uint32_t message, WPARAM wParam, uint64_t before, uint64_t after,
                   uint64_t every, int64_t shift = 0);

// The most a live clock step may write of `due` so that it crosses at most
// kMaxPostsPerStep multiples of `every` (0: no subscription, no bound). A
// clock catching up after a stall then takes several steps and posts every
// multiple, as a board that never stalls would.
inline uint64_t StepWithinPosts(uint64_t due, uint64_t every) {
    const uint64_t most = every * kMaxPostsPerStep;
    return every != 0 && due > most ? most : due;
}

} // namespace bsim
