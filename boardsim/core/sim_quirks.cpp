/*
 * Turns a list of quirk names into a bit mask and keeps that mask for the queries that follow. The
 * first query with no mask stored yet parses the environment variable; later ones read the stored
 * value. Setting a mask replaces the whole of it, and a reset reads the environment again, so a
 * changed variable takes effect only then.
 */
#include "sim_quirks.h"

#include <atomic>
#include <cstring>

#include <windows.h>

#include "boardsim.h"

namespace bsim {

namespace {

struct QuirkName {
    const char* name;
    uint32_t bit;
};

constexpr QuirkName kQuirkNames[] = {
    {"refuse-largest-buffer", BSIM_QUIRK_REFUSE_LARGEST_BUFFER},
    {"pointer-lags-count", BSIM_QUIRK_POINTER_LAGS_COUNT},
    {"count-restarts", BSIM_QUIRK_COUNT_RESTARTS},
    {"shifted-count-notify", BSIM_QUIRK_SHIFTED_COUNT_NOTIFY},
    {"late-stop", BSIM_QUIRK_LATE_STOP},
    {"timer-in-tens", BSIM_QUIRK_TIMER_IN_TENS},
    {"stop-notify-last-frame", BSIM_QUIRK_STOP_NOTIFY_LAST_FRAME},
    {"pointer-kept", BSIM_QUIRK_POINTER_KEPT},
    {"count-up-early", BSIM_QUIRK_COUNT_UP_EARLY},
    {"carry-borrow-swapped", BSIM_QUIRK_CARRY_BORROW_SWAPPED},
    {"stop-number-late", BSIM_QUIRK_STOP_NUMBER_LATE},
    {"refuse-largest-input", BSIM_QUIRK_REFUSE_LARGEST_INPUT},
    {"input-pointer-lags", BSIM_QUIRK_INPUT_POINTER_LAGS},
    {"input-late-stop", BSIM_QUIRK_INPUT_LATE_STOP},
    {"shifted-input-notify", BSIM_QUIRK_SHIFTED_INPUT_NOTIFY},
    {"copy-ends-early", BSIM_QUIRK_COPY_ENDS_EARLY},
    {"output-end-as-stop", BSIM_QUIRK_OUTPUT_END_AS_STOP},
    {"edge-halves-swapped", BSIM_QUIRK_EDGE_HALVES_SWAPPED},
};

// Zero-initialised: nothing runs at load. `loaded` tells whether `bits`
// holds a value yet; the environment is read on first use.
std::atomic<uint32_t> g_bits;
std::atomic<bool> g_loaded;

uint32_t FromEnvironment() {
    char text[512];
    const DWORD n = GetEnvironmentVariableA(BSIM_QUIRKS_VARIABLE, text, sizeof text);
    // 0 means unset or empty. A value that does not fit returns the size it needs, so 511
    // characters are the most accepted; a longer list turns no quirk on.
    if (n == 0 || n >= sizeof text) {
        return 0;
    }
    return ParseQuirks(text);
}

} // namespace

uint32_t ParseQuirks(const char* text) {
    uint32_t bits = 0;
    const char* p = text;
    while (p != nullptr && *p != '\0') {
        while (*p == ',' || *p == ' ') {
            ++p;
        }
        const char* end = p;
        while (*end != '\0' && *end != ',' && *end != ' ') {
            ++end;
        }
        // After a trailing separator the word is empty; it matches no name and the loop ends.
        const size_t length = static_cast<size_t>(end - p);
        for (const QuirkName& q : kQuirkNames) {
            // Comparing lengths first keeps a mere prefix from matching. Unknown words are
            // skipped: "late-stop,foo" yields only the late-stop bit.
            if (length == std::strlen(q.name) && std::strncmp(p, q.name, length) == 0) {
                bits |= q.bit;
            }
        }
        p = end;
    }
    return bits;
}

uint32_t Quirks() {
    if (!g_loaded.load(std::memory_order_acquire)) {
        ResetQuirks();
    }
    return g_bits.load(std::memory_order_relaxed);
}

bool QuirkOn(uint32_t bit) { return (Quirks() & bit) != 0; }

void SetQuirks(uint32_t quirks) {
    g_bits.store(quirks, std::memory_order_relaxed);
    // Stored last with release, so a thread whose acquire load sees true also sees the bits.
    g_loaded.store(true, std::memory_order_release);
}

void ResetQuirks() { SetQuirks(FromEnvironment()); }

} // namespace bsim
