/*
 * Takes one board through its life, from registration to the end of its ring, by way of the calls
 * in `a.ops`. The flags in the Acquisition record how far it got.
 */
#include "boards.h"

#include <windows.h>

#include "board_kinds.h"

namespace record {

bool RegisterBoard(Acquisition& a) {
    int32_t window32 = 0;
    int32_t rc = a.ops->registerBoard(a.spec.id, &window32);
    if (rc != 0) return NoteCallFailure(a, a.ops->registerCall, rc), false;
    // Set before the window is asked for, so a failure there still leaves the board marked as
    // registered.
    a.registered = true;
    // The digital I/O driver is handed this window for its notifications:
    // without it they would silently go nowhere.
    HWND window = nullptr;
    rc = Velkaron_GetWinHandle(a.spec.id, &window);
    if (rc != 0 || !window) return NoteCallFailure(a, "Velkaron_GetWinHandle", rc ? rc : -1), false;
    a.window = window;
    return true;
}

bool SetUpBoard(Acquisition& a, const Drivers& d, uint32_t markEvery) {
    const char* call = "";
    const int32_t rc = a.ops->setUp(a, d, markEvery, call);
    if (rc != 0) return NoteCallFailure(a, call, rc), false;
    a.setUp = true;
    return true;
}

bool StartBoard(Acquisition& a, const Drivers& d) {
    if (a.rate > 0) a.ops->setLive(d, a.spec.id, a.rate);
    const int32_t rc = a.ops->start(a.spec.id);
    if (rc != 0) {
        // The simulated board was made live before the start, so a failed start has to turn it off
        // again.
        a.ops->setLive(d, a.spec.id, 0.0);
        return NoteCallFailure(a, "start", rc), false;
    }
    a.started = true;
    return true;
}

void TearDownBoard(Acquisition& a, const Drivers& d) {
    a.ops->tearDown(a, d);
    // Cleared last, because tearDown reads it to decide whether there is a ring to end.
    a.setUp = false;
}

} // namespace record
