#include "sim_replay.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "tap_format.h"

namespace bsim {

namespace {

constexpr DWORD kQueryGraceMs = 100;     // how long queries of other threads may still come
constexpr double kWaitSlackSeconds = 2.0; // beyond the recorded gap between two calls
constexpr double kMaxWaitSeconds = 60.0;
constexpr DWORD kSendTimeoutMs = 5000;

struct Answer {
    bool have = false;
    int32_t result = 0;
    int64_t out[3] = {};
    uint32_t thread = 0; // recorded thread that had it
};

struct Held {
    int16_t id, direction;
    uint32_t* buffer;
    uint32_t values;
};

struct Engine {
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE progress = CONDITION_VARIABLE_INIT;
    uint8_t driver = 0;
    std::string path;
    vtap::Recording recording;
    const vtap::Stream* stream = nullptr;
    size_t cursor = 0;   // calls before it are answered (or passed over)
    size_t nextNote = 0;
    std::vector<HWND> slots;
    // Per notification: the calls that must be answered before it is posted,
    // those up to the last call before it that is not a query. The queries
    // in between may be the library's answer to the notification itself.
    std::vector<size_t> gates;
    std::vector<Held> held;
    std::vector<uint32_t> slotThreads; // per window slot: the recorded thread that handed it over
    // Notifications posted since the last answer: the thread here that owns
    // the window, the recorded thread that owned it, and the calls begun
    // when it arrived in the recording.
    struct Notified {
        DWORD owner;
        uint32_t recordedOwner;
        uint32_t after;
    };
    std::vector<Notified> notified;
    std::unordered_map<uint64_t, Answer> last; // by operation, id and direction
    std::unordered_map<DWORD, uint32_t> threads; // this run's thread -> recorded thread
    // The last write position each thread of this run was given, by id and
    // direction.
    std::unordered_map<DWORD, std::unordered_map<uint64_t, Answer>> given;
    // The last answer given: when, here (seconds), and when it returned in
    // the recording (ticks), so that answers come no sooner after it than
    // there. Before the first answer: when the replay began, and when the
    // recording did. Only differences of each clock are compared, never a
    // time of one with a time of the other.
    double answeredAt = 0;
    uint64_t answeredRecorded = 0;
};

Engine g;

// VELKARON_REPLAY_TRACE set: every answer is told on stderr as it is given.
bool Tracing() {
    static const bool on = [] {
        wchar_t probe[2];
        return GetEnvironmentVariableW(L"VELKARON_REPLAY_TRACE", probe, 2) > 0;
    }();
    return on;
}

void Trace(const char* what, size_t index, const vtap::Call* r) {
    if (!Tracing()) return;
    char line[400];
    std::snprintf(line, sizeof line, "replay: %s %zu %s (thread %lu)\n", what, index + 1,
                  r ? vtap::Describe(*r, true).c_str() : "", static_cast<unsigned long>(GetCurrentThreadId()));
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), nullptr, nullptr);
}

void Say(const std::string& text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD done = 0;
    if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

double Now() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

[[noreturn]] void Stop(const std::string& text, UINT code) {
    Say(text);
    // At once and without unwinding: no further answer may reach the host.
    TerminateProcess(GetCurrentProcess(), code);
    for (;;) Sleep(INFINITE);
}

[[noreturn]] void Refuse(const std::string& why) {
    Stop("replay: " + g.path + ": refused: " + why + "\n", kReplayRefused);
}

const char* DriverName() { return g.driver == vtap::DriverCounter ? "counter" : "digital I/O"; }

vtap::Call AsCall(const ReplayCall& c) {
    vtap::Call k;
    k.op = c.op;
    k.id = c.id;
    k.direction = c.direction;
    k.inputs = c.inputs;
    for (int i = 0; i < 4; ++i) k.in[i] = c.in[i];
    k.slot = (c.takesWindow && c.window) ? 0 : vtap::kNoSlot;
    return k;
}

[[noreturn]] void Diverge(size_t index, const vtap::Call* expected, const ReplayCall& actual) {
    char head[160];
    const size_t total = g.stream ? g.stream->calls.size() : 0;
    std::snprintf(head, sizeof head, "replay: divergence at call %zu of %zu of the %s driver\n", index + 1,
                  total, DriverName());
    std::string text = head;
    if (!g.stream) text = std::string("replay: the recording holds no calls of the ") + DriverName() + " driver\n";
    text += "  expected: " + (expected ? vtap::Describe(*expected, true) : std::string("no further call")) + "\n";
    text += "  actual:   " + vtap::Describe(AsCall(actual), false) + "\n";
    text += "  recording: " + g.path + "\n";
    text += "replay stopped: the host did what the recording does not hold\n";
    Stop(text, kReplayDiverged);
}

uint64_t Key(uint16_t op, int16_t id, int16_t direction) {
    return (static_cast<uint64_t>(op) << 32) | (static_cast<uint64_t>(static_cast<uint16_t>(id)) << 16) |
           static_cast<uint16_t>(direction);
}

bool SameTarget(const vtap::Call& r, const ReplayCall& c) {
    return r.op == c.op && r.id == c.id && r.direction == c.direction;
}

bool Matches(const vtap::Call& r, const ReplayCall& c) {
    if (!SameTarget(r, c) || r.inputs != c.inputs || r.pointers != c.pointers) return false;
    for (int i = 0; i < r.inputs; ++i)
        if (r.in[i] != c.in[i]) return false;
    if (c.takesWindow && ((r.slot == vtap::kNoSlot) != (c.window == nullptr))) return false;
    return true;
}

BOOL CALLBACK Load(PINIT_ONCE, void* param, void**) {
    g.driver = *static_cast<uint8_t*>(param);
    static wchar_t wide[32768];
    const DWORD n = GetEnvironmentVariableW(L"VELKARON_REPLAY", wide, 32768);
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    g.path.assign(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), &g.path[0], length, nullptr, nullptr);
    HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Refuse("cannot open the file");
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    if (size.QuadPart > (1ll << 34)) Refuse("the file is larger than a recording can be");
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t got = 0;
    while (got < bytes.size()) {
        DWORD chunk = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 30));
        if (!ReadFile(file, bytes.data() + got, want, &chunk, nullptr) || chunk == 0) break;
        got += chunk;
    }
    CloseHandle(file);
    if (got != bytes.size()) Refuse("cannot read the file");
    std::string error;
    wchar_t probe[2];
    const bool unfinished = GetEnvironmentVariableW(L"VELKARON_REPLAY_UNFINISHED", probe, 2) > 0;
    if (!vtap::ParseRecording(bytes.data(), bytes.size(), g.recording, error, unfinished)) Refuse(error);
    g.stream = g.recording.Of(g.driver);
    g.answeredAt = Now();
    if (g.stream) {
        g.answeredRecorded = g.stream->opened;
        uint16_t slots = 0;
        for (const vtap::Call& c : g.stream->calls)
            if (c.slot != vtap::kNoSlot && c.slot + 1 > slots) slots = static_cast<uint16_t>(c.slot + 1);
        for (const vtap::Note& note : g.stream->notes)
            if (note.slot + 1 > slots) slots = static_cast<uint16_t>(note.slot + 1);
        g.slots.assign(slots, nullptr);
        g.slotThreads.assign(slots, 0);
        for (auto c = g.stream->calls.rbegin(); c != g.stream->calls.rend(); ++c)
            if (c->slot != vtap::kNoSlot) g.slotThreads[c->slot] = c->thread;
        size_t gate = 0, upTo = 0;
        for (const vtap::Note& note : g.stream->notes) {
            for (; upTo < note.after; ++upTo)
                if (!vtap::IsQuery(g.stream->calls[upTo].op)) gate = upTo + 1;
            g.gates.push_back(gate);
        }
    }
    return TRUE;
}

Held* HeldFor(int16_t id, int16_t direction) {
    for (Held& h : g.held)
        if (h.id == id && h.direction == direction) return &h;
    return nullptr;
}

// Writes a recorded answer's stretches into the buffer the host handed over.
void WriteStretches(size_t index, const vtap::Call& r) {
    if (r.stretches.empty()) return;
    Held* h = HeldFor(r.id, r.direction);
    char text[160];
    for (const vtap::Stretch& s : r.stretches) {
        if (!h || s.offset > h->values || s.count > h->values - s.offset) {
            std::snprintf(text, sizeof text, "call %zu writes beyond the buffer this run handed over", index + 1);
            Refuse(text);
        }
        if (!vtap::DecodeValues(s.bytes.data(), s.bytes.size(), s.count, s.stride, h->buffer + s.offset)) {
            std::snprintf(text, sizeof text, "call %zu: damaged buffer contents", index + 1);
            Refuse(text);
        }
    }
}

// Takes recorded call `index` as answered: its stretches, the windows and
// buffers it hands over, and the answer later queries repeat.
void Consume(size_t index, const ReplayCall* c) {
    const vtap::Call& r = g.stream->calls[index];
    Trace(c ? "answer" : "pass over", index, &r);
    WriteStretches(index, r);
    if (c) {
        if (c->takesWindow && r.slot != vtap::kNoSlot && r.slot < g.slots.size()) g.slots[r.slot] = c->window;
        if (c->buffer && c->inputBuffer && r.result == 0) {
            Held* h = HeldFor(c->id, c->direction);
            if (!h) {
                g.held.push_back(Held{c->id, c->direction, nullptr, 0});
                h = &g.held.back();
            }
            h->buffer = c->buffer;
            h->values = c->values;
            // A new buffer starts at position 0, as the recording's driver said.
            const uint16_t query = g.driver == vtap::DriverCounter ? vtap::OpCntGetSamplingWritePointer
                                                                   : vtap::OpDioDmGetWritePointer;
            g.last[Key(query, c->id, c->direction)] = Answer{true, 0, {}, 0};
            for (auto& thread : g.given) thread.second.erase(Key(query, c->id, c->direction));
        }
        g.threads[GetCurrentThreadId()] = r.thread;
    }
    if (vtap::IsQuery(r.op) && r.result == 0) {
        Answer& a = g.last[Key(r.op, r.id, r.direction)];
        a.have = true;
        a.result = 0;
        for (int i = 0; i < 3; ++i) a.out[i] = r.out[i];
        a.thread = r.thread;
    }
    g.cursor = index + 1;
    g.notified.clear();
    g.answeredAt = Now();
    g.answeredRecorded = r.end;
    WakeAllConditionVariable(&g.progress);
}

int32_t Give(const ReplayCall& c, int32_t result, const int64_t* out) {
    for (int i = 0; i < c.outputs && i < 3; ++i)
        if (c.out[i]) *c.out[i] = static_cast<uint32_t>(out[i]);
    return result;
}

// A write position answer. Two threads that asked at once may stand in the
// recording in the other order than the driver answered them; a thread
// that gets the other thread's earlier answer after its own later one would
// see the position go back, which no thread saw where it was recorded. It
// gets its own last answer again instead. A position that went back on one
// recorded thread is given as it was.
int32_t GivePosition(const ReplayCall& c, const Answer& a) {
    if (!vtap::IsPositionQuery(c.op) || a.result != 0) return Give(c, a.result, a.out);
    auto running = [](const Answer& x) { return static_cast<uint64_t>(x.out[2]) << 32 | static_cast<uint32_t>(x.out[1]); };
    Answer& mine = g.given[GetCurrentThreadId()][Key(c.op, c.id, c.direction)];
    if (mine.have && mine.thread != a.thread && running(a) < running(mine)) return Give(c, 0, mine.out);
    mine = a;
    mine.have = true;
    return Give(c, 0, a.out);
}

// A query asked out of its recorded place: the answer it last had (nothing
// new since), so the caller learns nothing the recording has not said yet.
int32_t AnswerAgain(const ReplayCall& c) {
    Trace("again", g.cursor, nullptr);
    const auto it = g.last.find(Key(c.op, c.id, c.direction));
    if (it != g.last.end() && it->second.have) return GivePosition(c, it->second);
    if (!vtap::IsPositionQuery(c.op) && g.stream) {
        for (size_t k = g.cursor; k < g.stream->calls.size(); ++k) {
            const vtap::Call& r = g.stream->calls[k];
            if (SameTarget(r, c) && r.result == 0) return Give(c, 0, r.out);
        }
    }
    const int64_t zero[3] = {};
    return Give(c, 0, zero);
}

struct Delivery {
    HWND window;
    vtap::Note note;
};

// The notifications whose place has come.
std::vector<Delivery> DueNotes() {
    std::vector<Delivery> due;
    while (g.nextNote < g.stream->notes.size() && g.gates[g.nextNote] <= g.cursor) {
        const vtap::Note& n = g.stream->notes[g.nextNote++];
        if (n.slot < g.slots.size() && g.slots[n.slot]) {
            due.push_back(Delivery{g.slots[n.slot], n});
            g.notified.push_back(
                Engine::Notified{GetWindowThreadProcessId(g.slots[n.slot], nullptr), g.slotThreads[n.slot], n.after});
        }
        if (Tracing()) {
            char line[120];
            std::snprintf(line, sizeof line, "replay: notification %#x %#llx after call %u\n", n.message,
                          static_cast<unsigned long long>(n.lParam), n.after);
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), nullptr, nullptr);
        }
    }
    return due;
}

void Deliver(const std::vector<Delivery>& due) {
    for (const Delivery& d : due) {
        const WPARAM wp = static_cast<WPARAM>(d.note.wParam);
        const LPARAM lp = static_cast<LPARAM>(d.note.lParam);
        if (d.note.sent) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(d.window, d.note.message, wp, lp, SMTO_NORMAL, kSendTimeoutMs, &ignored);
        } else {
            PostMessageA(d.window, d.note.message, wp, lp);
        }
    }
}

// True when `next`, asked now by this thread, is its answer to a
// notification posted since the last answer: this thread owns the window it
// went to, and in the recording the window's thread asked `next` after the
// notification had come. What a thread does between a notification and its
// answer to it is no work the recording leaves out, so the answer is not
// held back for the time it took there.
bool AnswersNotification(const vtap::Call& next) {
    const DWORD me = GetCurrentThreadId();
    for (const Engine::Notified& n : g.notified)
        if (n.owner == me && n.recordedOwner == next.thread && n.after <= g.cursor) return true;
    return false;
}

double Seconds(uint64_t ticks) {
    const double f = g.stream->frequency ? static_cast<double>(g.stream->frequency) : 1e7;
    return static_cast<double>(ticks) / f;
}

// Seconds from recorded time `earlier` to `later`; 0 when it is not later.
double Since(uint64_t later, uint64_t earlier) { return later > earlier ? Seconds(later - earlier) : 0.0; }

} // namespace

bool Replaying() {
    static const bool on = [] {
        wchar_t probe[2];
        return GetEnvironmentVariableW(L"VELKARON_REPLAY", probe, 2) > 0;
    }();
    return on;
}

int32_t Replay(ReplayCall& c) {
    InitOnceExecuteOnce(&g.once, Load, &c.driver, nullptr);
    AcquireSRWLockExclusive(&g.lock);
    if (!g.stream) {
        if (vtap::IsQuery(c.op)) {
            const int32_t r = AnswerAgain(c);
            ReleaseSRWLockExclusive(&g.lock);
            return r;
        }
        Diverge(0, nullptr, c);
    }
    const std::vector<vtap::Call>& calls = g.stream->calls;
    const uint64_t began = GetTickCount64();
    for (;;) {
        if (g.cursor == calls.size()) {
            if (vtap::IsQuery(c.op)) {
                const int32_t r = AnswerAgain(c);
                ReleaseSRWLockExclusive(&g.lock);
                return r;
            }
            Diverge(g.cursor, nullptr, c);
        }
        const size_t here = g.cursor;
        const vtap::Call& next = calls[here];
        // A query asked after the last answer had returned is answered no
        // sooner after it than its answer came in the recording: what the
        // host did in between with the board (or with its own reads) the
        // recording does not show, and running ahead of it would hand the
        // host frames it had not seen yet at that point. The answer's time
        // is when the call returned, not when it was asked: a driver that
        // held a query while it wrote (a lap of its buffer, say) answered it
        // only then, and the host did its work meanwhile. Asked sooner, it
        // learns nothing new yet. A query that was under way in the
        // recording when the last answer came, or that answers a
        // notification, has no such gap to keep.
        if (Matches(next, c) && vtap::IsQuery(c.op) && next.start > g.answeredRecorded &&
            !AnswersNotification(next) && Now() - g.answeredAt < Since(next.end, g.answeredRecorded)) {
            const int32_t r = AnswerAgain(c);
            ReleaseSRWLockExclusive(&g.lock);
            return r;
        }
        if (Matches(next, c)) {
            Consume(here, &c);
            const std::vector<Delivery> due = DueNotes();
            Answer recorded{true, next.result, {next.out[0], next.out[1], next.out[2]}, next.thread};
            const int32_t result = GivePosition(c, recorded);
            ReleaseSRWLockExclusive(&g.lock);
            Deliver(due);
            return result;
        }
        size_t mine = here;
        while (mine < calls.size() && !SameTarget(calls[mine], c)) ++mine;
        if (vtap::IsQuery(c.op)) {
            // Ahead of it only queries that nobody has asked for a while
            // past their recorded time (a query asked sooner than its gap
            // learns nothing new, and its caller may never ask again): they
            // are passed over, their answers kept for when they are asked,
            // rather than holding this one at its last answer for as long
            // as the host keeps asking.
            bool passOver = mine < calls.size() && Matches(calls[mine], c) &&
                            calls[mine].start > g.answeredRecorded &&
                            Now() - g.answeredAt >= Since(calls[mine].end, g.answeredRecorded) +
                                                        kQueryGraceMs / 1000.0;
            for (size_t k = here; passOver && k < mine; ++k) passOver = vtap::IsQuery(calls[k].op);
            if (passOver) {
                while (g.cursor < mine) Consume(g.cursor, nullptr);
                continue;
            }
            const int32_t r = AnswerAgain(c);
            ReleaseSRWLockExclusive(&g.lock);
            return r;
        }
        if (mine == calls.size()) Diverge(here, &next, c);
        if (!Matches(calls[mine], c)) Diverge(mine, &calls[mine], c);
        // Its turn comes after the calls before it: queries may be passed
        // over (their stretches still written), anything else must come
        // first from another thread.
        const auto mapped = g.threads.find(GetCurrentThreadId());
        bool onlyQueries = true;
        for (size_t k = here; k < mine; ++k) {
            if (vtap::IsQuery(calls[k].op)) continue;
            onlyQueries = false;
            if (mapped != g.threads.end() && calls[k].thread == mapped->second) Diverge(k, &calls[k], c);
        }
        const double waited = static_cast<double>(GetTickCount64() - began) / 1000.0;
        if (onlyQueries && waited * 1000.0 >= kQueryGraceMs) {
            while (g.cursor < mine) Consume(g.cursor, nullptr);
            continue;
        }
        bool sameThreadQueries = false;
        for (size_t k = here; k < mine && mapped != g.threads.end(); ++k)
            sameThreadQueries |= calls[k].thread == mapped->second;
        if (onlyQueries && sameThreadQueries) {
            while (g.cursor < mine) Consume(g.cursor, nullptr);
            continue;
        }
        const double gap = Seconds(calls[mine].start > next.start ? calls[mine].start - next.start : 0);
        if (waited > std::min(kMaxWaitSeconds, kWaitSlackSeconds + gap)) Diverge(here, &next, c);
        SleepConditionVariableSRW(&g.progress, &g.lock, onlyQueries ? 10 : 50, 0);
    }
}

} // namespace bsim

namespace bsim {

int32_t ReplayOp(uint8_t driver, uint16_t op, int16_t id, int16_t direction,
                 std::initializer_list<int64_t> in, std::initializer_list<const void*> pointers,
                 std::initializer_list<uint32_t*> out, bool takesWindow, void* window) {
    ReplayCall c;
    c.driver = driver;
    c.op = op;
    c.id = id;
    c.direction = direction;
    for (int64_t v : in)
        if (c.inputs < 4) c.in[c.inputs++] = v;
    uint8_t bit = 1;
    for (const void* p : pointers) {
        if (p) c.pointers |= bit;
        bit = static_cast<uint8_t>(bit << 1);
    }
    for (uint32_t* o : out)
        if (c.outputs < 3) c.out[c.outputs++] = o;
    c.takesWindow = takesWindow;
    c.window = static_cast<HWND>(window);
    return Replay(c);
}

} // namespace bsim
