#include "tap_core.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver_search.h"
#include "tool_output.h"

namespace vtap {

namespace {

constexpr UINT kMakeStandIn = WM_APP + 1; // sent to the control window: make a stand-in
constexpr DWORD kFlushMs = 100;           // the file is at most this far behind
constexpr size_t kFlushBytes = 1u << 20;  // or this many bytes
// The most one ReadFile or WriteFile is given: longer pieces go in parts,
// never through a 32-bit length.
constexpr size_t kMaxIoBytes = 1u << 30;
constexpr size_t kEndRecordBytes = kRecordHeaderBytes + 16 + 4;

// A notice ("tap: ...") on the host's stderr, wrapped within the tools'
// line width (its later lines indented), in one write so that notices of
// the two tap DLLs never interleave.
void PrintNotice(const std::string& line) {
    const std::string text = velkaron_tools::Wrap(line) + "\n";
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD done = 0;
    if (err && err != INVALID_HANDLE_VALUE)
        WriteFile(err, text.data(), static_cast<DWORD>(std::min(text.size(), kMaxIoBytes)), &done, nullptr);
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

uint64_t ProcessStart() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

const char* DriverName(uint8_t driver) { return driver == DriverCounter ? "counter" : "digital I/O"; }

// Where this run is recorded: VELKARON_TAP_FILE when set (empty: nothing
// is recorded), else a file named after the process's start in the tap's
// folder. Both tap DLLs of a process arrive at the same name.
std::wstring RecordingPath(const std::wstring& folder) {
    std::vector<wchar_t> value(32768);
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableW(L"VELKARON_TAP_FILE", value.data(), 32768);
    if (n > 0 && n < 32768) return value.data();
    if (n == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND) return L""; // set but empty
    const uint64_t start = ProcessStart();
    FILETIME ft{static_cast<DWORD>(start), static_cast<DWORD>(start >> 32)};
    SYSTEMTIME t{};
    FileTimeToSystemTime(&ft, &t);
    wchar_t name[96];
    swprintf(name, 96, L"tap-%04u%02u%02u-%02u%02u%02u-%lu.vtap", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond, static_cast<unsigned long>(GetCurrentProcessId()));
    return folder + name;
}

// --- the real driver ----------------------------------------------------------

// The driver the tap stands in front of, found as the library finds a
// driver: by full path in the tap's own folder, else in the program's folder
// or System32, never in the current folder or PATH.
class RealDriver {
public:
    // Loads it and resolves the driver's operations; a message on stderr
    // when it cannot be loaded.
    void Load(const TapDriver& drv, HMODULE self, const std::wstring& folder) {
        drv_ = &drv;
        ops_.assign(static_cast<size_t>(drv.opCount), nullptr);
        const velkaron_tools::DriverSearch found = velkaron_tools::FindDriverBeside(folder, drv.realFile);
        module_ = found.module == self ? nullptr : found.module;
        path_ = found.path.empty() ? Utf8(folder + drv.realFile) : found.path;
        if (!module_) {
            PrintNotice("tap: " + (found.module ? path_ + " is the tap itself" : found.error) +
                        "; every operation answers 79001, every control as tap.md says");
            return;
        }
        for (int i = 0; i < drv.opCount; ++i)
            ops_[static_cast<size_t>(i)] = reinterpret_cast<void*>(GetProcAddress(module_, drv.ops[i]));
    }

    // The file loaded (UTF-8), or the one looked for.
    const std::string& Path() const { return path_; }

    void* Op(int index) {
        void* op = ops_[static_cast<size_t>(index)];
        if (!op && module_ && !opMissing_.exchange(true))
            PrintNotice(std::string("tap: the real driver lacks ") + drv_->ops[index]);
        return op;
    }

    void* Control(const char* name) {
        const std::string full = std::string(drv_->controlPrefix) + name;
        void* control = module_ ? reinterpret_cast<void*>(GetProcAddress(module_, full.c_str())) : nullptr;
        if (!control && module_ && !controlMissing_.exchange(true))
            PrintNotice("tap: the real driver has no simulator control " + full +
                        " (a board's own driver has none): such calls do nothing and answer as tap.md says");
        return control;
    }

private:
    const TapDriver* drv_ = nullptr;
    std::string path_;
    HMODULE module_ = nullptr;
    std::vector<void*> ops_;
    std::atomic<bool> opMissing_{false}, controlMissing_{false};
};

// --- the file -----------------------------------------------------------------

// The recording file both tap DLLs of a process write, in whole records:
// each appends at the end, the other driver's end record kept last. Every
// read and write names its position: the file pointer is never used.
class RecordingFile {
public:
    // Where a write of records stands, for a process that ends while the
    // tap's thread is inside one.
    enum class Flight { NotBegun, Writing, Done };

    // Opens `path` for `driver`'s records. A file left by an earlier run is
    // emptied; the other tap DLL of this run may have begun it already.
    // False, with a notice, when it cannot be opened or emptied.
    bool Open(const std::wstring& path, uint8_t driver) {
        driver_ = driver;
        wchar_t mutexName[64];
        swprintf(mutexName, 64, L"Local\\VelkaronTap-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
        mutex_ = CreateMutexW(nullptr, FALSE, mutexName);
        if (!mutex_ || !Lock()) {
            PrintNotice("tap: cannot create the recording's lock; nothing is recorded");
            return false;
        }
        file_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        bool ok = file_ != INVALID_HANDLE_VALUE;
        if (ok && !HoldsThisRun()) ok = Cut(0);
        const DWORD error = GetLastError();
        if (!ok && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        if (!ok) file_ = nullptr;
        ReleaseMutex(mutex_);
        if (!ok)
            PrintNotice("tap: cannot open the recording " + Utf8(path) + " (Windows error " + std::to_string(error) +
                        "); nothing is recorded");
        return ok;
    }

    // Appends whole records at the end, in front of the other driver's end
    // record when that is last (it is moved behind them). When a write fails
    // the file is cut back to where they began, the other's end record
    // written there again: false, with Failure() saying what happened.
    bool Append(const std::vector<uint8_t>& records) {
        if (records.empty()) return true;
        if (!Lock()) return Failed("the recording's lock cannot be taken");
        uint64_t size = 0;
        LARGE_INTEGER got{};
        if (!GetFileSizeEx(file_, &got)) {
            ReleaseMutex(mutex_);
            return Failed("its size cannot be read (Windows error " + std::to_string(GetLastError()) + ")");
        }
        size = static_cast<uint64_t>(got.QuadPart);
        moved_ = OtherEndAt(size);
        from_ = moved_ ? size - kEndRecordBytes : size;
        flight_.store(Flight::Writing);
        const bool ok = WriteRecords(records);
        flight_.store(Flight::Done);
        ReleaseMutex(mutex_);
        return ok;
    }

    // For a process that ends with the tap's thread inside Append: writes
    // `records`, which that Append was given, whole where it began.
    bool Rewrite(const std::vector<uint8_t>& records) {
        if (!Lock()) return Failed("the recording's lock cannot be taken");
        const bool ok = WriteRecords(records);
        ReleaseMutex(mutex_);
        return ok;
    }

    bool IsOpen() const { return file_ != nullptr; }
    void BeginFlight() { flight_.store(Flight::NotBegun); }
    Flight InFlight() const { return flight_.load(); }
    const std::string& Failure() const { return failure_; }

private:
    // The mutex is taken over from a thread that ended holding it.
    bool Lock() {
        const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
        return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }

    bool Failed(const std::string& what) {
        failure_ = what;
        return false;
    }

    // `records` at from_, and the other driver's end record behind them
    // when it was moved; on a failure the file cut back to from_.
    bool WriteRecords(const std::vector<uint8_t>& records) {
        if (WriteAt(records.data(), records.size(), from_) &&
            (!moved_ || WriteAt(otherEnd_, kEndRecordBytes, from_ + records.size())))
            return true;
        const DWORD error = GetLastError();
        const bool restored = Cut(from_) && (!moved_ || WriteAt(otherEnd_, kEndRecordBytes, from_));
        return Failed("writing " + std::to_string(records.size()) + " bytes at byte " + std::to_string(from_) +
                          " failed (Windows error " + std::to_string(error) + "); " +
                          (restored ? "the file is cut back to its last whole record"
                                    : "cutting the file back failed too: it is damaged from byte " +
                                          std::to_string(from_)));
    }

    bool WriteAt(const uint8_t* bytes, size_t n, uint64_t at) {
        while (n > 0) {
            const DWORD part = static_cast<DWORD>(std::min(n, kMaxIoBytes));
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(at);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            DWORD done = 0;
            if (!WriteFile(file_, bytes, part, &done, &where)) return false;
            if (done != part) {
                SetLastError(ERROR_DISK_FULL); // a short write: no room for the rest
                return false;
            }
            bytes += part;
            n -= part;
            at += part;
        }
        return true;
    }

    bool ReadAt(uint8_t* bytes, size_t n, uint64_t at) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        return n <= kMaxIoBytes && ReadFile(file_, bytes, static_cast<DWORD>(n), &got, &where) && got == n;
    }

    bool Cut(uint64_t at) {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(at);
        return SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end) != FALSE;
    }

    // True when the file begins with a stream record of this very process.
    bool HoldsThisRun() {
        uint8_t head[kRecordHeaderBytes + 16];
        if (!ReadAt(head, sizeof head, 0)) return false;
        uint32_t magic, pid;
        uint64_t start;
        std::memcpy(&magic, head, 4);
        std::memcpy(&pid, head + kRecordHeaderBytes + 4, 4);
        std::memcpy(&start, head + kRecordHeaderBytes + 8, 8);
        return magic == kRecordMagic && head[4] == RecStream && pid == GetCurrentProcessId() &&
               start == ProcessStart();
    }

    // The other driver's end record, into otherEnd_, when it is the last
    // record of the file of `size` bytes: the other tap DLL of this process
    // has ended first (the DLLs end in the reverse order of their loading,
    // which follows the host's first use of each kind), while this one
    // still has calls to write.
    bool OtherEndAt(uint64_t size) {
        if (size < kEndRecordBytes || !ReadAt(otherEnd_, kEndRecordBytes, size - kEndRecordBytes)) return false;
        uint32_t magic, length, crc;
        std::memcpy(&magic, otherEnd_, 4);
        std::memcpy(&length, otherEnd_ + 8, 4);
        std::memcpy(&crc, otherEnd_ + kEndRecordBytes - 4, 4);
        return magic == kRecordMagic && otherEnd_[4] == RecEnd && otherEnd_[5] != driver_ && length == 16 &&
               crc == Crc32(otherEnd_, kEndRecordBytes - 4);
    }

    HANDLE file_ = nullptr;
    HANDLE mutex_ = nullptr; // shared with the other tap DLL of this process
    uint8_t driver_ = 0;
    // The write under way (or the last): where it began, and whether the
    // other driver's end record was moved behind it.
    uint64_t from_ = 0;
    bool moved_ = false;
    uint8_t otherEnd_[kEndRecordBytes] = {};
    std::atomic<Flight> flight_{Flight::Done};
    std::string failure_;
};

// --- the buffers the driver fills ---------------------------------------------

// A buffer the driver fills, as the tap follows its write position.
struct FilledBuffer {
    int16_t id = 0, direction = 0;
    uint32_t* buffer = nullptr;
    uint32_t values = 0, stride = 1;
    uint32_t lastWp = 0, lastCount = 0, lastCarry = 0;
};

// A stretch of a filled buffer, to be encoded once the lock is let go.
struct StretchToEncode {
    const uint32_t* values;
    uint32_t offset, count, stride;
};

// The input buffers handed to the driver, and where each answer left them.
class FilledBuffers {
public:
    // A buffer hand-over: its answers are followed from here on.
    void Follow(const CallRecord& r) {
        FilledBuffer* f = Find(r.call.id, r.call.direction);
        if (!f) {
            buffers_.emplace_back();
            f = &buffers_.back();
        }
        *f = FilledBuffer{};
        f->id = r.call.id;
        f->direction = r.call.direction;
        f->buffer = r.buffer;
        f->values = r.values;
        f->stride = r.stride ? r.stride : 1;
    }

    // The stretches a position answer makes visible, as the library reading
    // that buffer copies them; moves the followed position on. The values
    // are read later, outside the recording's lock.
    int NewStretches(const CallRecord& r, StretchToEncode (&out)[2]) {
        FilledBuffer* f = Find(r.call.id, r.call.direction);
        if (!f || !f->buffer) return 0;
        if (r.count == f->lastCount && r.carry == f->lastCarry) return 0;
        const uint32_t frames = f->values / f->stride;
        const uint32_t from = f->lastWp;
        const uint32_t to = r.wp;
        int n = 0;
        auto add = [&](uint32_t a, uint32_t b) {
            if (a >= frames || b > frames || a >= b) return;
            out[n++] = StretchToEncode{f->buffer, a * f->stride, (b - a) * f->stride, f->stride};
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

private:
    FilledBuffer* Find(int16_t id, int16_t direction) {
        for (FilledBuffer& have : buffers_)
            if (have.id == id && have.direction == direction) return &have;
        return nullptr;
    }

    std::vector<FilledBuffer> buffers_;
};

// --- the recording ------------------------------------------------------------

// One driver's recording: the records waiting to be written, the counts its
// end record gives, the buffers whose stretches it records, and the file.
// A failed write stops it: the file ends with its last whole record, as an
// unfinished recording.
class DriverRecording {
public:
    // Opens the file and writes the stream record; false when nothing is
    // recorded.
    bool Open(uint8_t driver, const std::wstring& path, const std::string& realDriver) {
        driver_ = driver;
        if (path.empty() || !file_.Open(path, driver)) return false;
        flushSoon_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        Stream s;
        s.processId = GetCurrentProcessId();
        s.processStart = ProcessStart();
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        s.frequency = static_cast<uint64_t>(f.QuadPart);
        s.opened = Ticks();
        s.realDriver = realDriver;
        s.commandLine = GetCommandLineA();
        AppendRecord(pending_, RecStream, driver_, StreamPayload(s));
        on_.store(true);
        WritePending();
        return on_.load();
    }

    // Recording, and not stopped.
    bool IsOn() const { return on_.load(std::memory_order_acquire); }
    void CallBegun() { begun_.fetch_add(1, std::memory_order_acq_rel); }
    uint32_t CallsBegun() const { return begun_.load(std::memory_order_acquire); }
    // Set when the records waiting pass kFlushBytes.
    HANDLE FlushSoon() const { return flushSoon_; }

    void AddCall(CallRecord& r);
    void AddNote(const Note& note) {
        AcquireSRWLockExclusive(&lock_);
        if (IsOn() && !ended_ && AppendRecord(pending_, RecNote, driver_, NotePayload(note))) ++notes_;
        ReleaseSRWLockExclusive(&lock_);
    }
    void WritePending();
    // Nothing more is recorded; what is waiting is still written.
    void Stop() {
        AcquireSRWLockExclusive(&lock_);
        on_.store(false);
        ReleaseSRWLockExclusive(&lock_);
    }
    // The last words of a run, when the process ends: the end record and
    // everything still waiting.
    void End();

private:
    SRWLOCK lock_ = SRWLOCK_INIT;    // pending_, the counts, buffers_, ended_
    SRWLOCK writing_ = SRWLOCK_INIT; // one write at a time, in order
    std::vector<uint8_t> pending_;   // records not yet written
    std::vector<uint8_t> taken_;     // the records a write has taken out of pending_
    HANDLE flushSoon_ = nullptr;
    std::atomic<uint32_t> begun_{0}; // calls begun, read by notifications as they come
    uint32_t calls_ = 0, notes_ = 0; // recorded
    std::atomic<bool> on_{false};
    bool ended_ = false;
    bool writeFailed_ = false; // under writing_
    uint8_t driver_ = 0;
    FilledBuffers buffers_;
    RecordingFile file_;
};

void DriverRecording::AddCall(CallRecord& r) {
    if (!IsOn()) return;
    // Encoding happens outside the lock, into storage each thread keeps, so
    // neither the other threads' calls nor the notifications wait for it.
    thread_local std::vector<uint8_t> scratch[2];
    StretchToEncode stretches[2];
    int n = 0;
    const bool answered = r.call.result == 0;
    AcquireSRWLockExclusive(&lock_);
    if (r.inputBuffer && answered) buffers_.Follow(r);
    if (r.position && answered && (r.call.pointers & 7) == 7) n = buffers_.NewStretches(r, stretches);
    ReleaseSRWLockExclusive(&lock_);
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
    bool tooLong = false;
    AcquireSRWLockExclusive(&lock_);
    if (IsOn() && !ended_) {
        r.call.seq = calls_ + 1;
        tooLong = !AppendCall(pending_, driver_, r.call);
        if (tooLong) on_.store(false); // what is waiting is still written
        else calls_ = r.call.seq;
    }
    const bool flush = pending_.size() >= kFlushBytes;
    ReleaseSRWLockExclusive(&lock_);
    for (size_t k = 0; k < r.call.stretches.size(); ++k) scratch[k].swap(r.call.stretches[k].bytes);
    if (tooLong)
        PrintNotice("tap: call " + std::to_string(r.call.seq) + " of the " + DriverName(driver_) +
                    " driver makes a record longer than a recording may hold; nothing more of that driver is "
                    "recorded (replay it with --unfinished)");
    // Written by the tap's thread: the caller never waits for the file.
    if (flush && flushSoon_) SetEvent(flushSoon_);
}

// Writes what is waiting, in order, at the file's end. A failed write
// stops the recording: what came after the last whole record is dropped,
// since records after a gap would make the rest unreadable.
void DriverRecording::WritePending() {
    AcquireSRWLockExclusive(&writing_);
    file_.BeginFlight();
    AcquireSRWLockExclusive(&lock_);
    taken_.clear();
    taken_.swap(pending_);
    ReleaseSRWLockExclusive(&lock_);
    if (!writeFailed_ && !file_.Append(taken_)) {
        writeFailed_ = true;
        AcquireSRWLockExclusive(&lock_);
        on_.store(false);
        pending_.clear();
        ReleaseSRWLockExclusive(&lock_);
        PrintNotice(std::string("tap: writing the ") + DriverName(driver_) + " driver's recording failed: " +
                    file_.Failure() + "; nothing more of that driver is recorded (replay it with --unfinished)");
    }
    taken_.clear();
    ReleaseSRWLockExclusive(&writing_);
}

void DriverRecording::End() {
    if (!file_.IsOpen() || !TryAcquireSRWLockExclusive(&lock_)) return;
    // A stopped recording has no end record: it is read as unfinished.
    if (IsOn() && !ended_) AppendRecord(pending_, RecEnd, driver_, EndPayload(calls_, notes_, Ticks()));
    ended_ = true;
    ReleaseSRWLockExclusive(&lock_);
    if (TryAcquireSRWLockExclusive(&writing_)) {
        ReleaseSRWLockExclusive(&writing_);
        WritePending();
        return;
    }
    // The tap's thread ended inside a write (the process's other threads
    // are gone by now, its lock stays held): what it had taken out is
    // written where that write began (whole, over a cut one), at the end if
    // it had not begun, not again if it was done; then the rest.
    if (writeFailed_) return;
    bool ok = true;
    if (file_.InFlight() == RecordingFile::Flight::Writing) ok = file_.Rewrite(taken_);
    if (file_.InFlight() == RecordingFile::Flight::NotBegun) ok = file_.Append(taken_);
    if (ok) ok = file_.Append(pending_);
    if (!ok)
        PrintNotice(std::string("tap: writing the end of the ") + DriverName(driver_) +
                    " driver's recording failed: " + file_.Failure());
}

// --- the stand-in windows and the tap's thread --------------------------------

struct Slot {
    int16_t id;
    HWND library; // the caller's window: where notifications go on to
    HWND standIn;
};

// The tap's message-only windows that stand in for the caller's windows,
// owned by the tap's thread, which also writes the recording.
class StandIns {
public:
    explicit StandIns(DriverRecording& recording) : recording_(recording) {}

    // Starts the tap's thread and waits until its control window is made.
    void Start(HMODULE self, uint8_t driver) {
        self_ = self;
        driver_ = driver;
        Starting starting{this, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        if (!starting.ready) return;
        HANDLE thread = CreateThread(nullptr, 0, ThreadMain, &starting, 0, nullptr);
        // Notifications are passed on (and placed among the calls) as they come.
        if (thread) {
            SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
            WaitForSingleObject(starting.ready, INFINITE);
            CloseHandle(thread);
        } else {
            recording_.Stop();
            PrintNotice("tap: cannot start its thread; nothing more is recorded");
        }
        CloseHandle(starting.ready);
    }

    HWND For(int16_t id, HWND window, uint16_t* slot);

private:
    struct Starting {
        StandIns* self;
        HANDLE ready;
    };

    static DWORD WINAPI ThreadMain(void* param) {
        const Starting starting = *static_cast<Starting*>(param);
        starting.self->Run(starting.ready);
        return 0;
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Run(HANDLE ready);
    HWND MakeWindow() {
        return CreateWindowExW(0, MAKEINTATOM(class_), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self_, this);
    }
    LRESULT PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    DriverRecording& recording_;
    HMODULE self_ = nullptr;
    uint8_t driver_ = 0;
    ATOM class_ = 0;
    HWND control_ = nullptr; // made on the tap's thread before Start returns
    SRWLOCK lock_ = SRWLOCK_INIT; // slots_
    std::vector<Slot> slots_;
};

HWND StandIns::For(int16_t id, HWND window, uint16_t* slot) {
    *slot = kNoSlot;
    if (!window || !recording_.IsOn() || !control_) return window;
    AcquireSRWLockExclusive(&lock_);
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].id == id && slots_[i].library == window) {
            *slot = static_cast<uint16_t>(i);
            HWND have = slots_[i].standIn;
            ReleaseSRWLockExclusive(&lock_);
            return have;
        }
    }
    const bool full = slots_.size() >= kNoSlot;
    ReleaseSRWLockExclusive(&lock_);
    HWND made = full ? nullptr : reinterpret_cast<HWND>(SendMessageW(control_, kMakeStandIn, 0, 0));
    if (!made) return window; // no stand-in: the driver gets the caller's window itself
    AcquireSRWLockExclusive(&lock_);
    *slot = static_cast<uint16_t>(slots_.size());
    slots_.push_back(Slot{id, window, made});
    SetWindowLongPtrW(made, GWLP_USERDATA, static_cast<LONG_PTR>(*slot) + 1);
    ReleaseSRWLockExclusive(&lock_);
    return made;
}

// Every tap window keeps its StandIns in its extra bytes; a stand-in keeps
// its slot + 1 as its user data.
LRESULT CALLBACK StandIns::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, 0,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<StandIns*>(GetWindowLongPtrW(window, 0));
    if (self && message == kMakeStandIn && window == self->control_)
        return reinterpret_cast<LRESULT>(self->MakeWindow());
    if (!self || message < WM_USER || window == self->control_) return DefWindowProcW(window, message, wParam, lParam);
    return self->PassOn(window, message, wParam, lParam);
}

// A driver notification at a stand-in: recorded, and passed on to the
// caller's window the way it came.
LRESULT StandIns::PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Where it arrived in the sequence of calls, taken before anything can
    // make this thread wait: after every call begun so far, since a call
    // still running may be what made the driver send it.
    const uint32_t after = recording_.CallsBegun();
    const LONG_PTR slot = GetWindowLongPtrW(window, GWLP_USERDATA) - 1;
    const BOOL sent = InSendMessage();
    HWND library = nullptr;
    AcquireSRWLockShared(&lock_);
    if (slot >= 0 && static_cast<size_t>(slot) < slots_.size()) library = slots_[static_cast<size_t>(slot)].library;
    ReleaseSRWLockShared(&lock_);
    if (!library) return 0;
    Note n;
    n.after = after;
    n.slot = static_cast<uint16_t>(slot);
    n.sent = sent ? 1 : 0;
    n.message = message;
    n.wParam = static_cast<uint64_t>(wParam);
    n.lParam = static_cast<uint64_t>(lParam);
    n.ticks = Ticks();
    recording_.AddNote(n);
    if (sent) return SendMessageA(library, message, wParam, lParam);
    PostMessageA(library, message, wParam, lParam);
    return 0;
}

// The tap's thread: its window class and control window, then the windows'
// messages and, every kFlushMs (or when much is waiting), the recording's
// write, until the process ends.
void StandIns::Run(HANDLE ready) {
    wchar_t name[48];
    swprintf(name, 48, L"VelkaronTapStandIn%u", driver_);
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = self_;
    wc.lpszClassName = name;
    class_ = RegisterClassW(&wc);
    if (class_) control_ = MakeWindow();
    SetEvent(ready);
    HANDLE flushSoon = recording_.FlushSoon();
    DWORD lastFlush = GetTickCount();
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(flushSoon ? 1 : 0, &flushSoon, FALSE, kFlushMs, QS_ALLINPUT);
        if (flushSoon && woke == WAIT_OBJECT_0) lastFlush = GetTickCount() - kFlushMs;
        // What was waiting when the loop began, so the write below still
        // runs when messages arrive faster than they are dispatched.
        const DWORD began = GetTickCount();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (static_cast<LONG>(msg.time - began) > 0) break;
        }
        if (GetTickCount() - lastFlush >= kFlushMs) {
            recording_.WritePending();
            lastFlush = GetTickCount();
        }
    }
}

} // namespace

// --- the tap ------------------------------------------------------------------

struct Tap::Parts {
    explicit Parts(const TapDriver& d) : drv(d) {}
    const TapDriver& drv;
    RealDriver real;
    DriverRecording recording;
    StandIns standIns{recording};
};

Tap::Tap(const TapDriver& drv) : parts_(new Parts(drv)) {
    Parts& p = *parts_;
    // Pinned: the tap's thread and windows run code of this DLL until the
    // process ends.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&TapOf), &self);
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    const std::wstring file(path, n < MAX_PATH ? n : 0);
    const std::wstring folder = file.substr(0, file.find_last_of(L"\\/") + 1);
    p.real.Load(drv, self, folder);
    if (p.recording.Open(drv.driver, RecordingPath(folder), p.real.Path())) p.standIns.Start(self, drv.driver);
}

Tap::~Tap() { parts_->recording.End(); }

void* Tap::RealOp(int index) { return parts_->real.Op(index); }

void* Tap::RealControl(const char* name) { return parts_->real.Control(name); }

void Tap::BeginCall(CallRecord& r, uint16_t op, int16_t id, int16_t direction) {
    r.call.op = op;
    r.call.id = id;
    r.call.direction = direction;
    r.call.thread = GetCurrentThreadId();
    parts_->recording.CallBegun();
    r.call.start = Ticks();
}

void Tap::RecordCall(CallRecord& r, int32_t result) {
    r.call.end = Ticks();
    r.call.result = result;
    parts_->recording.AddCall(r);
}

HWND Tap::StandInFor(int16_t id, HWND window, uint16_t* slot) { return parts_->standIns.For(id, window, slot); }

Tap& TapOf(const TapDriver& drv) {
    static Tap tap(drv);
    return tap;
}

uint64_t Ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<uint64_t>(t.QuadPart);
}

void RecordInputs(CallRecord& r, std::initializer_list<int64_t> values) {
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

} // namespace vtap
