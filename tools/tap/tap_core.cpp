#include "tap_core.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vtap {

namespace {

constexpr UINT kCreateStandIn = WM_APP + 1;  // sent to the control window: make a stand-in
constexpr DWORD kFlushMs = 100;               // the file is at most this far behind
constexpr size_t kFlushBytes = 1u << 20;      // or this many bytes
constexpr int64_t kWritten = -2;              // a flush's write done

// A buffer the driver fills, as the tap follows its write position.
struct Followed {
    int16_t id = 0, direction = 0;
    uint32_t* buffer = nullptr;
    uint32_t values = 0, stride = 1;
    uint32_t lastWp = 0, lastCount = 0, lastCarry = 0;
};

struct Slot {
    int16_t id;
    HWND library; // the caller's window: where notifications go on to
    HWND standIn;
};

struct State {
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    const TapDriver* drv = nullptr;
    HMODULE self = nullptr, real = nullptr;
    std::wstring folder;
    std::vector<void*> ops;
    bool realMissing = false, controlMissing = false;

    // The recording; `file` is null when nothing is recorded.
    HANDLE file = nullptr;
    HANDLE fileMutex = nullptr; // shared with the other tap DLL of this process
    SRWLOCK lock = SRWLOCK_INIT; // pending bytes, counters, followed buffers, slots
    SRWLOCK writing = SRWLOCK_INIT; // one flush at a time, in order
    std::vector<uint8_t> pending, spare; // records not yet written; the flush's other buffer
    // Where the flush under way began writing `spare` in the file (-1: not
    // begun, kWritten: done); a process that ends while the tap's thread is
    // writing knows from it what reached the file.
    std::atomic<int64_t> flushFrom{-1};
    HANDLE flushNow = nullptr;            // set when pending has grown past kFlushBytes
    std::atomic<uint32_t> calls{0};  // calls recorded
    std::atomic<uint32_t> begun{0};  // calls begun, read by notifications as they come
    uint32_t notes = 0;
    std::vector<Followed> followed;
    std::vector<Slot> slots;

    HANDLE thread = nullptr;
    HWND control = nullptr;
    ATOM windowClass = 0;
    bool ended = false;
};

State g;

void Say(const char* text) {
    // One write per line, on the host's stderr.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD done = 0;
    if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, text, static_cast<DWORD>(std::strlen(text)), &done, nullptr);
}

std::string Narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

uint64_t ProcessStart() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Where this run is recorded: VELKARON_TAP_FILE when set (empty: nothing
// is recorded), else a file named after the process's start in the tap's
// folder. Both tap DLLs of a process arrive at the same name.
std::wstring RecordingPath() {
    wchar_t value[32768];
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableW(L"VELKARON_TAP_FILE", value, 32768);
    if (n > 0 && n < 32768) return value;
    if (n == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND) return L""; // set but empty
    const uint64_t start = ProcessStart();
    FILETIME ft{static_cast<DWORD>(start), static_cast<DWORD>(start >> 32)};
    SYSTEMTIME t{};
    FileTimeToSystemTime(&ft, &t);
    wchar_t name[96];
    swprintf(name, 96, L"tap-%04u%02u%02u-%02u%02u%02u-%lu.vtap", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond, static_cast<unsigned long>(GetCurrentProcessId()));
    return g.folder + name;
}

// True when the file begins with a stream record of this very process.
bool HoldsThisRun(HANDLE file) {
    uint8_t head[kRecordHeaderBytes + 16];
    DWORD got = 0;
    LARGE_INTEGER zero{};
    SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    if (!ReadFile(file, head, sizeof head, &got, nullptr) || got != sizeof head) return false;
    uint32_t magic, pid;
    uint64_t start;
    std::memcpy(&magic, head, 4);
    std::memcpy(&pid, head + kRecordHeaderBytes + 4, 4);
    std::memcpy(&start, head + kRecordHeaderBytes + 8, 8);
    return magic == kRecordMagic && head[4] == RecStream && pid == GetCurrentProcessId() &&
           start == ProcessStart();
}

constexpr size_t kEndRecordBytes = kRecordHeaderBytes + 16 + 4;

// The other driver's end record when it is the last record of the file at
// `size`: the other tap DLL of this process has ended first (the DLLs end
// in the reverse order of their loading, which follows the host's first use
// of each kind), while this one still has calls to write.
bool OtherEndAtTail(int64_t size, uint8_t (&record)[kEndRecordBytes]) {
    if (size < static_cast<int64_t>(kEndRecordBytes)) return false;
    LARGE_INTEGER at{};
    at.QuadPart = size - static_cast<int64_t>(kEndRecordBytes);
    DWORD got = 0;
    if (!SetFilePointerEx(g.file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(g.file, record, kEndRecordBytes, &got, nullptr) || got != kEndRecordBytes)
        return false;
    uint32_t magic, length, crc;
    std::memcpy(&magic, record, 4);
    std::memcpy(&length, record + 8, 4);
    std::memcpy(&crc, record + kEndRecordBytes - 4, 4);
    return magic == kRecordMagic && record[4] == RecEnd && record[5] != g.drv->driver && length == 16 &&
           crc == Crc32(record, kEndRecordBytes - 4);
}

// Writes `out` at the file's end (from `at`, when not negative). The end
// records stay last: one already written by the other tap DLL is moved
// behind what this one writes.
void WriteOut(const std::vector<uint8_t>& out, int64_t at) {
    if (out.empty() || !g.file) return;
    WaitForSingleObject(g.fileMutex, INFINITE);
    LARGE_INTEGER from{}, size{};
    uint8_t otherEnd[kEndRecordBytes];
    bool moved = false;
    if (at < 0) {
        GetFileSizeEx(g.file, &size);
        moved = OtherEndAtTail(size.QuadPart, otherEnd);
        at = moved ? size.QuadPart - static_cast<int64_t>(kEndRecordBytes) : size.QuadPart;
    }
    from.QuadPart = at;
    SetFilePointerEx(g.file, from, &from, FILE_BEGIN);
    g.flushFrom.store(from.QuadPart);
    DWORD done = 0, tail = 0;
    BOOL ok = WriteFile(g.file, out.data(), static_cast<DWORD>(out.size()), &done, nullptr) &&
              done == out.size();
    if (moved) ok = WriteFile(g.file, otherEnd, kEndRecordBytes, &tail, nullptr) && ok && tail == kEndRecordBytes;
    g.flushFrom.store(kWritten);
    ReleaseMutex(g.fileMutex);
    if (!ok) Say("tap: writing the recording failed; it is incomplete\n");
}

// Writes what is pending, in order, at the file's end.
void Flush() {
    AcquireSRWLockExclusive(&g.writing);
    std::vector<uint8_t>& out = g.spare;
    out.clear();
    g.flushFrom.store(-1);
    AcquireSRWLockExclusive(&g.lock);
    out.swap(g.pending);
    ReleaseSRWLockExclusive(&g.lock);
    WriteOut(out, -1);
    out.clear();
    ReleaseSRWLockExclusive(&g.writing);
}

void OpenRecording() {
    const std::wstring path = RecordingPath();
    if (path.empty()) return;
    wchar_t mutexName[64];
    swprintf(mutexName, 64, L"Local\\VelkaronTap-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    g.fileMutex = CreateMutexW(nullptr, FALSE, mutexName);
    if (!g.fileMutex) {
        Say("tap: cannot create the recording's lock; nothing is recorded\n");
        return;
    }
    WaitForSingleObject(g.fileMutex, INFINITE);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ReleaseMutex(g.fileMutex);
        const std::string text = "tap: cannot open the recording " + Narrow(path) + "; nothing is recorded\n";
        Say(text.c_str());
        return;
    }
    // A file left by an earlier run is replaced; the other tap DLL of this
    // run may have begun it already.
    if (!HoldsThisRun(file)) {
        LARGE_INTEGER zero{};
        SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    ReleaseMutex(g.fileMutex);
    g.file = file;

    Stream s;
    s.processId = GetCurrentProcessId();
    s.processStart = ProcessStart();
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    s.frequency = static_cast<uint64_t>(f.QuadPart);
    s.opened = Ticks();
    s.realDriver = Narrow(g.folder + g.drv->realFile);
    s.commandLine = GetCommandLineA();
    AppendRecord(g.pending, RecStream, g.drv->driver, StreamPayload(s));
    Flush();
}

// A stretch of a followed buffer to be encoded once the lock is let go.
struct Pending {
    const uint32_t* values;
    uint32_t offset, count, stride;
};

// Called with g.lock held: the stretches a position answer makes visible,
// as the library reading that buffer copies them. Moves the followed
// position on; the values are read after the lock is released.
int NewStretches(const CallRecord& r, Pending (&out)[2]) {
    Followed* f = nullptr;
    for (Followed& have : g.followed)
        if (have.id == r.call.id && have.direction == r.call.direction) f = &have;
    if (!f || !f->buffer) return 0;
    if (r.count == f->lastCount && r.carry == f->lastCarry) return 0;
    const uint32_t frames = f->values / f->stride;
    const uint32_t from = f->lastWp;
    const uint32_t to = r.wp;
    int n = 0;
    auto add = [&](uint32_t a, uint32_t b) {
        if (a >= frames || b > frames || a >= b) return;
        out[n++] = Pending{f->buffer, a * f->stride, (b - a) * f->stride, f->stride};
    };
    const uint64_t running = (static_cast<uint64_t>(r.carry) << 32) | r.count;
    const uint64_t recorded = (static_cast<uint64_t>(f->lastCarry) << 32) | f->lastCount;
    if (running > recorded && running - recorded > frames) {
        // More than a lap since the last answer: the whole buffer is new.
        add(to, frames);
        add(0, to);
    } else if (to > from) {
        add(from, to);
    } else {
        add(from, frames);
        add(0, to);
    }
    f->lastWp = r.wp;
    f->lastCount = r.count;
    f->lastCarry = r.carry;
    return n;
}

void Follow(const CallRecord& r) {
    Followed* f = nullptr;
    for (Followed& have : g.followed)
        if (have.id == r.call.id && have.direction == r.call.direction) f = &have;
    if (!f) {
        g.followed.push_back(Followed{});
        f = &g.followed.back();
    }
    *f = Followed{};
    f->id = r.call.id;
    f->direction = r.call.direction;
    f->buffer = r.buffer;
    f->values = r.values;
    f->stride = r.stride ? r.stride : 1;
}

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kCreateStandIn && window == g.control) {
        HWND made = CreateWindowExW(0, MAKEINTATOM(g.windowClass), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, g.self, nullptr);
        return reinterpret_cast<LRESULT>(made);
    }
    if (message < WM_USER || window == g.control) return DefWindowProcW(window, message, wParam, lParam);
    // Where it arrived in the sequence of calls, taken before anything can
    // make this thread wait: after every call begun so far, since a call
    // still running may be what made the driver send it.
    const uint32_t after = g.begun.load(std::memory_order_acquire);
    const LONG_PTR slot = GetWindowLongPtrW(window, GWLP_USERDATA) - 1;
    HWND library = nullptr;
    const BOOL sent = InSendMessage();
    AcquireSRWLockExclusive(&g.lock);
    if (slot >= 0 && static_cast<size_t>(slot) < g.slots.size()) {
        library = g.slots[static_cast<size_t>(slot)].library;
        Note n;
        n.after = after;
        n.slot = static_cast<uint16_t>(slot);
        n.sent = sent ? 1 : 0;
        n.message = message;
        n.wParam = static_cast<uint64_t>(wParam);
        n.lParam = static_cast<uint64_t>(lParam);
        n.ticks = Ticks();
        if (!g.ended) {
            AppendRecord(g.pending, RecNote, g.drv->driver, NotePayload(n));
            ++g.notes;
        }
    }
    ReleaseSRWLockExclusive(&g.lock);
    if (!library) return 0;
    // On as it came: a sent notification is sent on and its answer returned.
    if (sent) return SendMessageA(library, message, wParam, lParam);
    PostMessageA(library, message, wParam, lParam);
    return 0;
}

DWORD WINAPI TapThread(void* ready) {
    wchar_t name[48];
    swprintf(name, 48, L"VelkaronTapStandIn%u", g.drv->driver);
    WNDCLASSW wc{};
    wc.lpfnWndProc = StandInProc;
    wc.hInstance = g.self;
    wc.lpszClassName = name;
    g.windowClass = RegisterClassW(&wc);
    if (g.windowClass)
        g.control = CreateWindowExW(0, MAKEINTATOM(g.windowClass), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    g.self, nullptr);
    SetEvent(static_cast<HANDLE>(ready));
    DWORD lastFlush = GetTickCount();
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(g.flushNow ? 1 : 0, &g.flushNow, FALSE, kFlushMs, QS_ALLINPUT);
        if (g.flushNow && woke == WAIT_OBJECT_0) lastFlush = GetTickCount() - kFlushMs;
        // What was waiting when the loop began, so the flush below still
        // runs when messages arrive faster than they are dispatched.
        const DWORD began = GetTickCount();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (static_cast<LONG>(msg.time - began) > 0) break;
        }
        if (GetTickCount() - lastFlush >= kFlushMs) {
            Flush();
            lastFlush = GetTickCount();
        }
    }
}

BOOL CALLBACK InitOnce(PINIT_ONCE, void* param, void**) {
    g.drv = static_cast<const TapDriver*>(param);
    // Pinned: the tap's thread and windows run code of this DLL until the
    // process ends.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&InitOnce), &g.self);
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(g.self, path, MAX_PATH);
    std::wstring self(path, n < MAX_PATH ? n : 0);
    g.folder = self.substr(0, self.find_last_of(L"\\/") + 1);
    // By full path from the tap's own folder, never from a search path; the
    // real driver's own imports are looked for beside it.
    const std::wstring real = g.folder + g.drv->realFile;
    g.real = LoadLibraryExW(real.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    g.ops.assign(static_cast<size_t>(g.drv->opCount), nullptr);
    if (!g.real || g.real == g.self) {
        g.real = nullptr;
        const std::string text = "tap: cannot load the real driver " + Narrow(real) +
                                 "; every call answers 79001\n";
        Say(text.c_str());
    } else {
        for (int i = 0; i < g.drv->opCount; ++i)
            g.ops[static_cast<size_t>(i)] = reinterpret_cast<void*>(GetProcAddress(g.real, g.drv->ops[i]));
    }
    OpenRecording();
    g.flushNow = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g.thread = CreateThread(nullptr, 0, TapThread, ready, 0, nullptr);
    // Notifications are passed on (and placed among the calls) as they come.
    if (g.thread) SetThreadPriority(g.thread, THREAD_PRIORITY_ABOVE_NORMAL);
    if (g.thread && ready) WaitForSingleObject(ready, INFINITE);
    if (ready) CloseHandle(ready);
    return TRUE;
}

void EnsureInit(const TapDriver& drv) {
    InitOnceExecuteOnce(&g.once, InitOnce, const_cast<TapDriver*>(&drv), nullptr);
}

// The last words of a run: the end records, written when the process ends.
struct EndAtExit {
    ~EndAtExit() {
        if (!g.file || !TryAcquireSRWLockExclusive(&g.lock)) return;
        if (!g.ended) {
            AppendRecord(g.pending, RecEnd, g.drv->driver, EndPayload(g.calls.load(), g.notes, Ticks()));
            g.ended = true;
        }
        ReleaseSRWLockExclusive(&g.lock);
        if (TryAcquireSRWLockExclusive(&g.writing)) {
            ReleaseSRWLockExclusive(&g.writing);
            Flush();
            return;
        }
        // The tap's thread ended inside a flush (the process's other threads
        // are gone by now, its lock stays held): what it had taken out is
        // written where that write began (whole, over a cut one), at the
        // end if it had not begun, not again if it was done; then the rest.
        const int64_t from = g.flushFrom.load();
        if (from != kWritten && !g.spare.empty()) WriteOut(g.spare, from);
        std::vector<uint8_t> rest;
        rest.swap(g.pending);
        WriteOut(rest, -1);
    }
};
EndAtExit g_endAtExit;

} // namespace

uint64_t Ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<uint64_t>(t.QuadPart);
}

void* RealOp(const TapDriver& drv, int index) {
    EnsureInit(drv);
    void* op = g.ops[static_cast<size_t>(index)];
    if (!op && g.real && !g.realMissing) {
        g.realMissing = true;
        const std::string text = std::string("tap: the real driver lacks ") + drv.ops[index] + "\n";
        Say(text.c_str());
    }
    return op;
}

void* RealControl(const TapDriver& drv, const char* name) {
    EnsureInit(drv);
    void* control = g.real ? reinterpret_cast<void*>(GetProcAddress(g.real, name)) : nullptr;
    if (!control && !g.controlMissing) {
        g.controlMissing = true;
        const std::string text = std::string("tap: the real driver has no simulator control ") + name +
                                 " (a board's own driver has none); such calls answer 79002 or 0\n";
        Say(text.c_str());
    }
    return control;
}

void Begin(CallRecord& r, uint16_t op, int16_t id, int16_t direction) {
    r.call.op = op;
    r.call.id = id;
    r.call.direction = direction;
    r.call.thread = GetCurrentThreadId();
    g.begun.fetch_add(1, std::memory_order_acq_rel);
    r.call.start = Ticks();
}

void Inputs(CallRecord& r, std::initializer_list<int64_t> values) {
    for (int64_t v : values)
        if (r.call.inputs < 4) r.call.in[r.call.inputs++] = v;
}

void PositionAsked(CallRecord& r, const uint32_t* wp, const uint32_t* count, const uint32_t* carry) {
    r.call.pointers = static_cast<uint8_t>((wp ? 1 : 0) | (count ? 2 : 0) | (carry ? 4 : 0));
}

void PositionAnswered(CallRecord& r, const uint32_t* wp, const uint32_t* count, const uint32_t* carry) {
    r.position = true;
    r.wp = wp ? *wp : 0;
    r.count = count ? *count : 0;
    r.carry = carry ? *carry : 0;
    r.call.outputs = 3;
    r.call.out[0] = r.wp;
    r.call.out[1] = r.count;
    r.call.out[2] = r.carry;
}

void Finish(CallRecord& r, int32_t result) {
    r.call.end = Ticks();
    r.call.result = result;
    if (!g.file) return;
    // Encoding happens outside the lock, into storage each thread keeps, so
    // neither the other threads' calls nor the notifications wait for it.
    thread_local std::vector<uint8_t> scratch[2];
    Pending stretches[2];
    int n = 0;
    AcquireSRWLockExclusive(&g.lock);
    if (r.inputBuffer && result == 0) Follow(r);
    if (r.position && result == 0 && (r.call.pointers & 7) == 7) n = NewStretches(r, stretches);
    ReleaseSRWLockExclusive(&g.lock);
    for (int k = 0; k < n; ++k) {
        Stretch s;
        s.offset = stretches[k].offset;
        s.count = stretches[k].count;
        s.stride = stretches[k].stride;
        s.bytes.swap(scratch[k]);
        s.bytes.clear();
        EncodeValues(stretches[k].values + s.offset, s.count, s.stride, s.bytes);
        r.call.stretches.push_back(std::move(s));
    }
    AcquireSRWLockExclusive(&g.lock);
    if (!g.ended) {
        r.call.seq = g.calls.load(std::memory_order_relaxed) + 1;
        AppendCall(g.pending, g.drv->driver, r.call);
        g.calls.store(r.call.seq, std::memory_order_release);
    }
    const bool flush = g.pending.size() >= kFlushBytes;
    ReleaseSRWLockExclusive(&g.lock);
    for (size_t k = 0; k < r.call.stretches.size(); ++k) scratch[k].swap(r.call.stretches[k].bytes);
    // Written by the tap's thread: the caller never waits for the file.
    if (flush && g.flushNow) SetEvent(g.flushNow);
}

HWND StandIn(int16_t id, HWND window, uint16_t* slot) {
    *slot = kNoSlot;
    if (!window || !g.file || !g.control) return window;
    AcquireSRWLockExclusive(&g.lock);
    for (size_t i = 0; i < g.slots.size(); ++i) {
        if (g.slots[i].id == id && g.slots[i].library == window) {
            *slot = static_cast<uint16_t>(i);
            HWND have = g.slots[i].standIn;
            ReleaseSRWLockExclusive(&g.lock);
            return have;
        }
    }
    ReleaseSRWLockExclusive(&g.lock);
    HWND made = reinterpret_cast<HWND>(SendMessageW(g.control, kCreateStandIn, 0, 0));
    if (!made) return window; // no stand-in: the driver gets the caller's window itself
    AcquireSRWLockExclusive(&g.lock);
    *slot = static_cast<uint16_t>(g.slots.size());
    g.slots.push_back(Slot{id, window, made});
    SetWindowLongPtrW(made, GWLP_USERDATA, static_cast<LONG_PTR>(*slot) + 1);
    ReleaseSRWLockExclusive(&g.lock);
    return made;
}

} // namespace vtap
