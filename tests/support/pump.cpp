/*
 * Test waits built on the velkaron_tools pump, polling a condition between short waits.
 */
#include "pump.h"

#include "pump_waiting.h"

namespace e2e {

void PumpMessages() { velkaron_tools::PumpWaitingMessages(); }

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction keeps the elapsed time right when GetTickCount wraps to 0.
        if (GetTickCount() - start >= timeoutMs) {
            return done();
        }
        velkaron_tools::WaitPumping(2);
    }
    return true;
}

} // namespace e2e
