// Win32 implementation of the OS layer (included by os/os.h).
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <process.h>

#include <cstdint>

namespace velkaron::os {

static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK fits a lock word");

// A slim reader/writer lock in a pointer-sized, zero-initialised word: no
// creation, nothing to close, and no call into the kernel when uncontended.
inline void LockExclusive(void** word) { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(word)); }
inline void UnlockExclusive(void** word) { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(word)); }

using ThreadProc = unsigned(__stdcall*)(void*);

// Starts `proc(arg)` at normal priority. The thread is created suspended and
// resumed only after `beforeResume` ran, so the caller can publish the
// handle first. Returns the handle (null on failure) and the thread id.
template <typename BeforeResume>
void* StartThread(ThreadProc proc, void* arg, uint32_t* threadId, BeforeResume beforeResume) {
    unsigned id = 0;
    const uintptr_t thread = _beginthreadex(nullptr, 0, proc, arg, CREATE_SUSPENDED, &id);
    if (thread == 0) return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(thread);
    *threadId = id;
    SetThreadPriority(handle, THREAD_PRIORITY_NORMAL);
    beforeResume(static_cast<void*>(handle));
    ResumeThread(handle);
    return handle;
}

inline void __stdcall NoWork(ULONG_PTR) {}

// Ends an alertable sleep of the thread early (a thread that is not asleep
// returns from its next alertable sleep at once).
inline void WakeThread(void* thread) { QueueUserAPC(NoWork, static_cast<HANDLE>(thread), 0); }

// Waits for the thread's end and closes its handle.
inline void JoinThread(void* thread) {
    WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread));
}

// Pins the module this code is linked into (the DLL; the program in unit
// tests) for the rest of the process: a host's FreeLibrary can then never
// unmap code that a board window, a poller or a caller on another thread
// still runs. False when the system refused.
inline bool PinModule() {
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(&PinModule), &module) != 0;
}

inline void SleepMs(uint32_t ms) { SleepEx(ms, TRUE); }

inline bool PerfFrequency(double* hz) {
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f)) return false;
    *hz = static_cast<double>(f.HighPart) * 4294967296.0 + static_cast<double>(f.LowPart);
    return true;
}
inline int64_t PerfCounter() {
    LARGE_INTEGER t = {};
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

inline void TimerResolutionBegin() { timeBeginPeriod(1); }
inline void TimerResolutionEnd() { timeEndPeriod(1); }

} // namespace velkaron::os
