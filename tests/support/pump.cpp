#include "pump.h"

namespace e2e {

void PumpMessages() {
    // The messages waiting when the call began, and at most one posted
    // since: a driver notifying faster than this thread dispatches cannot
    // keep the loop from returning.
    const DWORD began = GetTickCount();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (static_cast<LONG>(msg.time - began) > 0) break;
    }
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs) {
            return done();
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
        PumpMessages();
    }
    return true;
}

} // namespace e2e
