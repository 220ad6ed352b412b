/*
 * Packs notification parameters and posts messages; PostMultiples sends its batch through Post, so
 * a replay silences both.
 */
#include "sim_post.h"

#include "boardsim.h"
#include "sim_replay.h"

namespace bsim {

WPARAM NotifyWParam(int16_t id, uint32_t high) {
    // Going through uint16_t stops a negative id from sign-extending into `high`: id -1 with high
    // 2 gives 0x2FFFF.
    return static_cast<WPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(id)) | (high << 16));
}

int32_t Post(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Replaying, the recording's notifications are the only ones posted.
    if (Replaying()) {
        return 0;
    }
    if (window == nullptr) {
        return BSIM_ERR_NO_WINDOW;
    }
    return PostMessageA(window, message, wParam, lParam) ? 0 : BSIM_ERR_POST_FAILED;
}

void PostMultiples(HWND window, uint32_t message, WPARAM wParam, uint64_t before, uint64_t after,
                   uint64_t every, int64_t shift) {
    if (window == nullptr || every == 0 || after <= before) {
        return;
    }
    uint64_t last = after / every;
    // The first multiple strictly above `before`: with every 100, before 250 and after 500, m runs
    // 3 to 5, posting 300, 400 and 500.
    uint64_t first = before / every + 1;
    if (first > last) {
        return;
    }
    if (last - first + 1 > kMaxPostsPerStep) {
        first = last - kMaxPostsPerStep + 1;
    }
    for (uint64_t m = first; m <= last; ++m) {
        Post(window, message, wParam, static_cast<LPARAM>(static_cast<uint32_t>(m * every + static_cast<uint64_t>(shift))));
    }
}

} // namespace bsim
