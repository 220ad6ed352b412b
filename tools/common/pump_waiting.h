// The message pump of the project's own hosts (the tools, the demo, the
// test hosts): dispatches the thread's messages that were waiting when the
// call began, and at most one posted since, so a driver notifying faster
// than the thread dispatches cannot keep the call from returning.
#pragma once
#include <windows.h>

#include <cstdint>

#include "clock.h"

namespace velkaron_tools {

inline void PumpWaitingMessages() {
    const DWORD began = GetTickCount();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (static_cast<LONG>(msg.time - began) > 0) break;
    }
}

// Waits up to `ms` for a message to arrive, then dispatches what waits.
inline void WaitPumping(uint32_t ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    PumpWaitingMessages();
}

// Dispatches messages as they arrive for `ms` milliseconds.
inline void PumpFor(uint32_t ms) {
    const double end = Seconds() + ms / 1000.0;
    for (;;) {
        const double left = end - Seconds();
        if (left <= 0) break;
        WaitPumping(static_cast<uint32_t>(left * 1000.0) + 1);
    }
    PumpWaitingMessages();
}

} // namespace velkaron_tools
