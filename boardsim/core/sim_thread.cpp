/*
 * Starts clock threads through the C runtime and joins them, with a one-time pin of the module on
 * the first start.
 */
#include "sim_thread.h"

#include <process.h>

namespace bsim {

namespace {
void PinThisModule() {
    HMODULE self = nullptr;
    // The address flag makes the second argument a place inside the module instead of a name, so
    // the DLL is found whatever its file is called.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&PinThisModule), &self);
}
} // namespace

HANDLE StartThread(ThreadProc proc, void* arg) {
    static LONG pinned = 0;
    if (InterlockedExchange(&pinned, 1) == 0) {
        PinThisModule();
    }
    const uintptr_t handle = _beginthreadex(nullptr, 0, proc, arg, 0, nullptr);
    return reinterpret_cast<HANDLE>(handle);
}

void JoinThread(HANDLE thread) {
    if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

} // namespace bsim
