#include "sim_replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "replay_plan.h"
#include "sim_lock.h"
#include "tap_format.h"

namespace bsim {

namespace {

// How a call is scheduled. Calls are answered in their recorded order;
// `next` is the first recorded call not yet answered, `mine` the first from
// there with the caller's operation, id and direction.
//  1. The caller's call is `next`: it is answered, unless it is a query
//     asked too soon (rule 4); then it is answered again (rule 5).
//  2. A query that is not `next` is answered again, unless only queries
//     stand before `mine` and `mine` is overdue (nobody asked it for
//     kQueryGraceMs past its recorded time: its caller may never ask those
//     before it again): they are passed over, and it is scheduled anew.
//  3. Any other call waits for the calls before `mine`. Queries ahead are
//     passed over once it has waited kQueryGraceMs, or at once when the
//     caller's own recorded thread made them (it will not ask them now);
//     a call that is not a query must come first from another thread.
//  4. Pacing. A query of a running board, begun in the recording after the
//     previous answer returned, is answered no sooner after the last answer
//     to a call that was not a query than its answer came after that one in
//     the recording: what the host did with the board (or with its own
//     reads) the recording does not show, and running ahead of it would
//     hand the host frames it had not seen yet at that point. Counted from
//     the host's last call of its own, not from the previous query, the
//     answers keep the recording's pace: a poller that asks a little after
//     each answer is due would otherwise add its lag at every answer and
//     fall ever further behind. The time counted is when the call returned,
//     not when it was asked: a driver that held a query while it wrote (a
//     lap of its buffer, say) answered it only then. Only differences of
//     each clock are compared, never a time of one with a time of the other.
//     No gap is kept by a query that was under way in the recording when
//     the previous answer came (two threads asking at once), by a thread's
//     answer to a notification just posted to its window (the recording has
//     that thread ask after the notification came; what it did in between
//     is no work the recording leaves out), nor by a query of a stopped
//     board (nothing moves there).
//  5. A query answered again gets the answer it last had (nothing new
//     since), so the caller learns nothing the recording has not said yet.
//     A write position of a board whose stop has been answered gets the
//     position its recording comes to rest at after that stop instead: the
//     stop's answer wrote those frames (rule 6), and the library's last
//     transfer after a stop may be asked before a call of another thread
//     that stands ahead of it in the recording; the answer it last had
//     would leave the frames since the poller's last pass untaken.
//  6. Stretches are written when their call is answered or passed over,
//     but those of queries after a successful stop by the stop's answer
//     itself (see ReplayPlan::writtenAt): once a stop has returned, the
//     library may release the buffer at any time. Those passed over by a
//     new buffer of their board and direction (handed over successfully)
//     are not written at all: the old buffer is no longer read, and may be
//     released already.
//  7. Divergence: a call the rest of the recording does not hold, one that
//     does not match `mine`, one behind a call its own recorded thread has
//     not made yet, or one that waited past its recorded gap plus
//     kWaitSlackSeconds. The report names the first recorded call the host
//     left out: of its own thread, or past the recording's end when none is
//     left.
//  8. Notifications are due once the calls they wait for are answered (see
//     ReplayPlan::gates); posted ones are posted at once, in their recorded
//     order, sent ones once the answer has let go of the replay.
constexpr DWORD kQueryGraceMs = 100;
constexpr double kWaitSlackSeconds = 2.0;
constexpr double kMaxWaitSeconds = 60.0;
constexpr DWORD kSendTimeoutMs = 5000;
constexpr DWORD kWaitForQueriesMs = 10, kWaitForCallsMs = 50;

struct KeptAnswer {
    bool have = false;
    int32_t result = 0;
    int64_t out[3] = {};
    uint32_t thread = 0; // the recorded thread that had it
};

struct HeldBuffer {
    uint32_t* values = nullptr;
    uint32_t count = 0;
};

// A notification posted since the last answer: the thread here that owns
// the window it went to, the recorded thread that owned it, and the calls
// begun when it arrived in the recording.
struct Notified {
    DWORD owner;
    uint32_t recordedOwner;
    uint32_t after;
};

struct Delivery {
    HWND window;
    vtap::Note note;
};

void Deliver(const std::vector<Delivery>& due);

enum class Move { Answer, AnswerAgain, PassOver, Wait, Diverge };
struct Step {
    Move move;
    size_t index = 0; // PassOver: up to this call; Diverge: at it; Wait: milliseconds
};

uint64_t Key(uint16_t op, int16_t id, int16_t direction) {
    return static_cast<uint64_t>(op) << 32 | TargetOf(id, direction);
}

bool SameOperation(const vtap::Call& r, const ReplayCall& c) {
    return r.op == c.op && r.id == c.id && r.direction == c.direction;
}

bool Matches(const vtap::Call& r, const ReplayCall& c) {
    if (!SameOperation(r, c) || r.inputs != c.inputs || r.pointers != c.pointers) return false;
    for (int i = 0; i < r.inputs; ++i)
        if (r.in[i] != c.in[i]) return false;
    return !c.takesWindow || (r.slot == vtap::kNoSlot) == (c.window == nullptr);
}

double Now() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

void WriteToStderr(const std::string& text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD done = 0;
    if (err && err != INVALID_HANDLE_VALUE)
        WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

bool EnvironmentSet(const wchar_t* name) {
    wchar_t probe[2];
    return GetEnvironmentVariableW(name, probe, 2) > 0;
}

// VELKARON_REPLAY_TRACE set: every answer is told on stderr as it is given.
bool Tracing() {
    static const bool on = EnvironmentSet(L"VELKARON_REPLAY_TRACE");
    return on;
}

[[noreturn]] void StopProcess(const std::string& text, UINT code) {
    WriteToStderr(text);
    // At once and without unwinding: no further answer may reach the host.
    TerminateProcess(GetCurrentProcess(), code);
    for (;;) Sleep(INFINITE);
}

// One driver's replay: the recording's plan and how far the host has come.
class Replayer {
public:
    explicit Replayer(uint8_t driver);
    // The answer to `c`, with the lock held; the notifications it makes due
    // are added to `due`, to be delivered once the lock is released.
    int32_t Answer(const ReplayCall& c, std::vector<Delivery>& due);
    // With the lock held.
    ReplayedBoard BoardOf(int16_t id, int16_t direction) const;
    void StopClock(int16_t id, int16_t direction, bool stopped);

    SRWLOCK lock = SRWLOCK_INIT;

private:
    Step Decide(const ReplayCall& c, double waited) const;
    bool TooSoon(size_t index) const;
    bool Overdue(size_t index) const;
    bool AnswersNotification(const vtap::Call& next) const;
    size_t RecordedThread() const; // this thread's recorded thread, or kNoCall
    size_t LeftOut() const;
    int32_t AnswerInPlace(const ReplayCall& c, std::vector<Delivery>& due);
    int32_t AnswerAgain(const ReplayCall& c);
    size_t RestingPosition(const ReplayCall& c) const;
    int32_t GivePosition(const ReplayCall& c, const KeptAnswer& a);
    void AdvancePast(size_t index, const ReplayCall* c, bool writeStretches = true);
    bool Replaces(const vtap::Call& handOver, size_t index) const;
    void HoldBuffer(const ReplayCall& c);
    void TrackBoard(size_t index, const ReplayCall* c);
    void WriteStretches(size_t index);
    void TakeDueNotes(std::vector<Delivery>& due);
    double Since(uint64_t later, uint64_t earlier) const;
    void Trace(const char* what, size_t index, const vtap::Call* r) const;
    [[noreturn]] void Refuse(const std::string& why) const;
    [[noreturn]] void Diverge(size_t index, const ReplayCall& actual) const;

    uint8_t driver_;
    std::string path_;
    ReplayPlan plan_;
    const std::vector<vtap::Call>* calls_ = nullptr;
    CONDITION_VARIABLE progress_ = CONDITION_VARIABLE_INIT;
    size_t cursor_ = 0; // calls before it are answered (or passed over)
    size_t nextNote_ = 0;
    std::vector<HWND> slots_;
    std::unordered_map<uint32_t, HeldBuffer> held_; // by target
    // What the host has been shown of each target: the board view, and the
    // last write position consumed since its start.
    struct BoardShown {
        ReplayedBoard board;
        size_t lastPosition = kNoCall;
        bool clockStopped = false; // the host stopped the board's live clock since
        size_t stoppedAt = kNoCall; // the successful stop since its start or hand-over
    };
    std::unordered_map<uint32_t, BoardShown> shown_;
    std::vector<Notified> notified_;
    std::unordered_map<uint64_t, KeptAnswer> last_; // by operation and target
    std::unordered_map<DWORD, uint32_t> threads_;   // this run's thread -> recorded thread
    // The last write position each thread of this run was given, by
    // operation and target.
    std::unordered_map<DWORD, std::unordered_map<uint64_t, KeptAnswer>> given_;
    // When the last answer returned in the recording (ticks); when the last
    // answer to a call that is not a query was given, here (seconds), and
    // when it returned there. Before the first answer: when the replay
    // began, and when the recording did.
    uint64_t answeredRecorded_ = 0;
    double actedAt_ = 0;
    uint64_t actedRecorded_ = 0;
};

void Replayer::Trace(const char* what, size_t index, const vtap::Call* r) const {
    if (!Tracing()) return;
    char line[400];
    std::snprintf(line, sizeof line, "replay: %s %zu %s (thread %lu)\n", what, index + 1,
                  r ? vtap::Describe(*r, true).c_str() : "",
                  static_cast<unsigned long>(GetCurrentThreadId()));
    WriteToStderr(line);
}

void Replayer::Refuse(const std::string& why) const {
    StopProcess("replay: " + path_ + ": refused: " + why + "\n", kReplayRefused);
}

std::vector<uint8_t> ReadWholeFile(const wchar_t* path, std::string& error) {
    std::vector<uint8_t> bytes;
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open the file";
        return bytes;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        error = "cannot read the file's size";
    } else if (static_cast<uint64_t>(size.QuadPart) > (uint64_t{1} << 34)) {
        error = "the file is larger than a recording can be";
    } else {
        try {
            bytes.resize(static_cast<size_t>(size.QuadPart));
        } catch (const std::bad_alloc&) {
            error = "the recording is larger than this process can hold";
        }
    }
    size_t got = 0;
    while (error.empty() && got < bytes.size()) {
        DWORD chunk = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 30));
        if (!ReadFile(file, bytes.data() + got, want, &chunk, nullptr) || chunk == 0)
            error = "cannot read the file";
        got += chunk;
    }
    CloseHandle(file);
    if (!error.empty()) bytes.clear();
    return bytes;
}

Replayer::Replayer(uint8_t driver) : driver_(driver) {
    static wchar_t wide[32768];
    const DWORD n = GetEnvironmentVariableW(L"VELKARON_REPLAY", wide, 32768);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    path_.assign(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), &path_[0], length, nullptr,
                            nullptr);
    std::string error;
    std::vector<uint8_t> bytes = ReadWholeFile(wide, error);
    if (!error.empty()) Refuse(error);
    const bool unfinished = EnvironmentSet(L"VELKARON_REPLAY_UNFINISHED");
    if (!BuildReplayPlan(bytes.data(), bytes.size(), driver, unfinished, plan_, error))
        Refuse(error);
    actedAt_ = Now();
    if (!plan_.stream) return;
    calls_ = &plan_.stream->calls;
    answeredRecorded_ = actedRecorded_ = plan_.stream->opened;
    slots_.assign(plan_.slotThreads.size(), nullptr);
}

int32_t Replayer::Answer(const ReplayCall& c, std::vector<Delivery>& due) {
    const double began = Now();
    for (;;) {
        const Step step = Decide(c, Now() - began);
        switch (step.move) {
        case Move::Answer:
            return AnswerInPlace(c, due);
        case Move::AnswerAgain:
            return AnswerAgain(c);
        case Move::PassOver:
            while (cursor_ < step.index)
                AdvancePast(cursor_, nullptr, !Replaces((*calls_)[step.index], cursor_));
            break;
        case Move::Wait:
            SleepConditionVariableSRW(&progress_, &lock, static_cast<DWORD>(step.index), 0);
            break;
        case Move::Diverge:
            Diverge(step.index, c);
        }
    }
}

// The rules are in the block at the top of this file.
Step Replayer::Decide(const ReplayCall& c, double waited) const {
    const bool query = vtap::IsQuery(c.op);
    if (!calls_ || cursor_ == calls_->size())
        return query ? Step{Move::AnswerAgain} : Step{Move::Diverge, LeftOut()};
    const std::vector<vtap::Call>& calls = *calls_;
    const vtap::Call& next = calls[cursor_];
    if (Matches(next, c))
        return query && TooSoon(cursor_) ? Step{Move::AnswerAgain} : Step{Move::Answer};
    size_t mine = cursor_;
    while (mine < calls.size() && !SameOperation(calls[mine], c)) ++mine;
    bool onlyQueries = true, ownQueries = false;
    const size_t me = RecordedThread();
    for (size_t k = cursor_; k < mine; ++k) {
        onlyQueries &= vtap::IsQuery(calls[k].op);
        ownQueries |= me != kNoCall && calls[k].thread == me;
    }
    if (query) {
        const bool passOver =
            onlyQueries && mine < calls.size() && Matches(calls[mine], c) && Overdue(mine);
        return passOver ? Step{Move::PassOver, mine} : Step{Move::AnswerAgain};
    }
    if (mine == calls.size()) return Step{Move::Diverge, LeftOut()};
    if (!Matches(calls[mine], c)) return Step{Move::Diverge, mine};
    for (size_t k = cursor_; k < mine && me != kNoCall; ++k)
        if (!vtap::IsQuery(calls[k].op) && calls[k].thread == me) return Step{Move::Diverge, k};
    if (onlyQueries && (waited * 1000.0 >= kQueryGraceMs || ownQueries))
        return Step{Move::PassOver, mine};
    const double gap = Since(calls[mine].start, next.start);
    if (waited > std::min(kMaxWaitSeconds, kWaitSlackSeconds + gap))
        return Step{Move::Diverge, cursor_};
    return Step{Move::Wait, onlyQueries ? kWaitForQueriesMs : kWaitForCallsMs};
}

bool Replayer::TooSoon(size_t index) const {
    const vtap::Call& r = (*calls_)[index];
    return plan_.paced[index] && r.start > answeredRecorded_ && !AnswersNotification(r) &&
           Now() - actedAt_ < Since(r.end, actedRecorded_);
}

bool Replayer::Overdue(size_t index) const {
    const vtap::Call& r = (*calls_)[index];
    return r.start > answeredRecorded_ &&
           Now() - actedAt_ >= Since(r.end, actedRecorded_) + kQueryGraceMs / 1000.0;
}

// True when `next`, asked now by this thread, is its answer to a
// notification posted since the last answer: this thread owns the window it
// went to, and in the recording the window's thread asked `next` after the
// notification had come.
bool Replayer::AnswersNotification(const vtap::Call& next) const {
    const DWORD me = GetCurrentThreadId();
    for (const Notified& n : notified_)
        if (n.owner == me && n.recordedOwner == next.thread && n.after <= cursor_) return true;
    return false;
}

size_t Replayer::RecordedThread() const {
    const auto it = threads_.find(GetCurrentThreadId());
    return it == threads_.end() ? kNoCall : it->second;
}

// The first recorded call not yet made that is no query: of this thread's
// recorded thread (of any thread, for a thread that has made no call yet);
// past the recording's end when there is none.
size_t Replayer::LeftOut() const {
    if (!calls_) return 0;
    const size_t me = RecordedThread();
    for (size_t k = cursor_; k < calls_->size(); ++k) {
        const vtap::Call& r = (*calls_)[k];
        if (!vtap::IsQuery(r.op) && (me == kNoCall || r.thread == me)) return k;
    }
    return calls_->size();
}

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

void Replayer::Diverge(size_t index, const ReplayCall& actual) const {
    const char* name = driver_ == vtap::DriverCounter ? "counter" : "digital I/O";
    std::string text;
    if (!calls_) {
        text = std::string("replay: the recording holds no calls of the ") + name + " driver\n";
    } else {
        char head[160];
        std::snprintf(head, sizeof head, "replay: divergence at call %zu of %zu of the %s driver\n",
                      index + 1, calls_->size(), name);
        text = head;
    }
    const bool past = !calls_ || index >= calls_->size();
    text += "  expected: " +
            (past ? std::string("no further call") : vtap::Describe((*calls_)[index], true)) + "\n";
    text += "  actual:   " + vtap::Describe(AsCall(actual), false) + "\n";
    text += "  recording: " + path_ + "\n";
    text += "replay stopped: the host did what the recording does not hold\n";
    StopProcess(text, kReplayDiverged);
}

int32_t WriteOutputs(const ReplayCall& c, int32_t result, const int64_t* out) {
    for (int i = 0; i < c.outputs && i < 3; ++i)
        if (c.out[i]) *c.out[i] = static_cast<uint32_t>(out[i]);
    return result;
}

int32_t Replayer::AnswerInPlace(const ReplayCall& c, std::vector<Delivery>& due) {
    const vtap::Call& next = (*calls_)[cursor_];
    AdvancePast(cursor_, &c);
    TakeDueNotes(due);
    const KeptAnswer recorded{
        true, next.result, {next.out[0], next.out[1], next.out[2]}, next.thread};
    return GivePosition(c, recorded);
}

// A write position answer. Two threads that asked at once may stand in the
// recording in the other order than the driver answered them; a thread
// that gets the other thread's earlier answer after its own later one would
// see the position go back, which no thread saw where it was recorded. It
// gets its own last answer again instead. A position that went back on one
// recorded thread is given as it was.
int32_t Replayer::GivePosition(const ReplayCall& c, const KeptAnswer& a) {
    if (!vtap::IsPositionQuery(c.op) || a.result != 0) return WriteOutputs(c, a.result, a.out);
    auto running = [](const KeptAnswer& x) {
        return static_cast<uint64_t>(x.out[2]) << 32 | static_cast<uint32_t>(x.out[1]);
    };
    KeptAnswer& mine = given_[GetCurrentThreadId()][Key(c.op, c.id, c.direction)];
    if (mine.have && mine.thread != a.thread && running(a) < running(mine))
        return WriteOutputs(c, 0, mine.out);
    mine = a;
    mine.have = true;
    return WriteOutputs(c, 0, a.out);
}

int32_t Replayer::AnswerAgain(const ReplayCall& c) {
    Trace("again", cursor_, nullptr);
    const size_t resting = RestingPosition(c);
    if (resting != kNoCall) {
        const vtap::Call& r = (*calls_)[resting];
        return GivePosition(c, KeptAnswer{true, 0, {r.out[0], r.out[1], r.out[2]}, r.thread});
    }
    const auto it = last_.find(Key(c.op, c.id, c.direction));
    if (it != last_.end() && it->second.have) return GivePosition(c, it->second);
    // A status or count asked before its first recorded answer: the next
    // one the recording has.
    if (!vtap::IsPositionQuery(c.op) && calls_) {
        for (size_t k = cursor_; k < calls_->size(); ++k) {
            const vtap::Call& r = (*calls_)[k];
            if (SameOperation(r, c) && r.result == 0) return WriteOutputs(c, 0, r.out);
        }
    }
    const int64_t zero[3] = {};
    return WriteOutputs(c, 0, zero);
}

// For a write position of a board whose stop has been answered: the
// recorded position it comes to rest at after that stop, when that call is
// still to come; kNoCall otherwise.
size_t Replayer::RestingPosition(const ReplayCall& c) const {
    if (!calls_ || !vtap::IsPositionQuery(c.op)) return kNoCall;
    const auto shown = shown_.find(TargetOf(c.id, c.direction));
    if (shown == shown_.end() || shown->second.stoppedAt == kNoCall) return kNoCall;
    const auto at = plan_.positionAfterStop.find(shown->second.stoppedAt);
    return at != plan_.positionAfterStop.end() && at->second >= cursor_ ? at->second : kNoCall;
}

// Writes a recorded answer's stretches into the buffer the host handed over.
void Replayer::WriteStretches(size_t index) {
    const vtap::Call& r = (*calls_)[index];
    if (r.stretches.empty()) return;
    const auto h = held_.find(TargetOf(r.id, r.direction));
    char text[160];
    for (const vtap::Stretch& s : r.stretches) {
        // The plan bounds every stretch by the recorded buffer, which this
        // run handed over with the same size.
        if (h == held_.end() || s.offset > h->second.count ||
            s.count > h->second.count - s.offset) {
            std::snprintf(text, sizeof text,
                          "call %zu writes beyond the buffer this run handed over", index + 1);
            Refuse(text);
        }
        if (!vtap::DecodeValues(s.bytes.data(), s.bytes.size(), s.count, s.stride,
                                h->second.values + s.offset)) {
            std::snprintf(text, sizeof text, "call %zu: damaged buffer contents", index + 1);
            Refuse(text);
        }
    }
}

void Replayer::HoldBuffer(const ReplayCall& c) {
    const HandedBuffer b = BufferOf(driver_, c.op, c.direction, c.in, c.buffer != nullptr);
    if (!b.input || b.values == 0) return;
    held_[TargetOf(c.id, c.direction)] = HeldBuffer{c.buffer, b.values};
    // A new buffer starts at position 0, as the recording's driver said.
    const uint16_t query = driver_ == vtap::DriverCounter ? vtap::OpCntGetSamplingWritePointer
                                                          : vtap::OpDioDmGetWritePointer;
    last_[Key(query, c.id, c.direction)] = KeptAnswer{true, 0, {}, 0};
    for (auto& thread : given_) thread.second.erase(Key(query, c.id, c.direction));
}

// True when recorded call `handOver` handed over a new buffer for the board
// and direction of recorded call `index`.
bool Replayer::Replaces(const vtap::Call& handOver, size_t index) const {
    const vtap::Call& r = (*calls_)[index];
    return IsBufferHandOver(handOver.op) && handOver.result == 0 && r.id == handOver.id &&
           r.direction == handOver.direction;
}

// Takes recorded call `index` as answered (to `c`) or passed over (no `c`):
// its stretches, the windows and buffers it hands over, and the answer
// later queries repeat.
void Replayer::AdvancePast(size_t index, const ReplayCall* c, bool writeStretches) {
    const vtap::Call& r = (*calls_)[index];
    Trace(c ? "answer" : "pass over", index, &r);
    if (plan_.writtenAt[index] == kNoCall && writeStretches) WriteStretches(index);
    const auto later = plan_.writesAtStop.find(index);
    if (later != plan_.writesAtStop.end())
        for (size_t k : later->second) WriteStretches(k);
    if (c) {
        if (c->takesWindow && r.slot != vtap::kNoSlot && r.slot < slots_.size())
            slots_[r.slot] = c->window;
        if (r.result == 0) HoldBuffer(*c);
        threads_[GetCurrentThreadId()] = r.thread;
    }
    TrackBoard(index, c);
    if (vtap::IsQuery(r.op) && r.result == 0)
        last_[Key(r.op, r.id, r.direction)] =
            KeptAnswer{true, 0, {r.out[0], r.out[1], r.out[2]}, r.thread};
    cursor_ = index + 1;
    notified_.clear();
    answeredRecorded_ = r.end;
    if (!vtap::IsQuery(r.op)) {
        actedAt_ = Now();
        actedRecorded_ = r.end;
    }
    WakeAllConditionVariable(&progress_);
}

void Replayer::TrackBoard(size_t index, const ReplayCall* c) {
    const vtap::Call& r = (*calls_)[index];
    if (r.result != 0) return;
    BoardShown& shown = shown_[TargetOf(r.id, r.direction)];
    if (vtap::IsPositionQuery(r.op)) {
        shown.lastPosition = index;
        shown.board.written = RunningCount(r);
    } else if (IsStart(r.op)) {
        shown.board.running = true;
        shown.lastPosition = kNoCall;
        shown.clockStopped = false;
        shown.stoppedAt = kNoCall;
    } else if (IsStop(r.op)) {
        shown.board.running = false;
        if (shown.stoppedAt == kNoCall) shown.stoppedAt = index;
    } else if (IsBufferHandOver(r.op)) {
        shown.stoppedAt = kNoCall;
        if (!c) return;
        shown.board.buffer = c->buffer;
        shown.board.in[0] = c->in[0];
        shown.board.in[1] = c->in[1];
        shown.board.written = 0;
        shown.clockStopped = false;
    }
}

void Replayer::StopClock(int16_t id, int16_t direction, bool stopped) {
    shown_[TargetOf(id, direction)].clockStopped = stopped;
}

ReplayedBoard Replayer::BoardOf(int16_t id, int16_t direction) const {
    if (!calls_) return {};
    const auto it = shown_.find(TargetOf(id, direction));
    if (it == shown_.end()) return {};
    ReplayedBoard board = it->second.board;
    const size_t at = it->second.lastPosition;
    if (at == kNoCall) return board;
    // The recorded positions come to rest once the board's clock stopped:
    // what it had written then is where they come to rest.
    if (it->second.clockStopped) board.written = plan_.settledCount[at];
    if (RunningCount((*calls_)[at]) == plan_.settledCount[at]) board.running = false;
    return board;
}

// The notifications whose place has come.
void Replayer::TakeDueNotes(std::vector<Delivery>& due) {
    const std::vector<vtap::Note>& notes = plan_.stream->notes;
    while (nextNote_ < notes.size() && plan_.gates[nextNote_] <= cursor_) {
        const vtap::Note& n = notes[nextNote_++];
        if (n.slot < slots_.size() && slots_[n.slot]) {
            // Posted here, under the lock, so that the answers of two
            // threads post their notifications in the recorded order; from
            // a sent one on, the rest wait until the lock is released (a
            // sent one waits for its window's thread, which may be waiting
            // for this lock).
            if (n.sent || !due.empty())
                due.push_back(Delivery{slots_[n.slot], n});
            else
                Deliver({Delivery{slots_[n.slot], n}});
            notified_.push_back(Notified{GetWindowThreadProcessId(slots_[n.slot], nullptr),
                                         plan_.slotThreads[n.slot], n.after});
        }
        if (Tracing()) {
            char line[120];
            std::snprintf(line, sizeof line, "replay: notification %#x %#llx after call %u\n",
                          n.message, static_cast<unsigned long long>(n.lParam), n.after);
            WriteToStderr(line);
        }
    }
}

void Deliver(const std::vector<Delivery>& due) {
    for (const Delivery& d : due) {
        const WPARAM wp = static_cast<WPARAM>(d.note.wParam);
        const LPARAM lp = static_cast<LPARAM>(d.note.lParam);
        if (d.note.sent) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(d.window, d.note.message, wp, lp, SMTO_NORMAL, kSendTimeoutMs,
                                &ignored);
        } else {
            PostMessageA(d.window, d.note.message, wp, lp);
        }
    }
}

// Seconds from recorded time `earlier` to `later`; 0 when it is not later.
double Replayer::Since(uint64_t later, uint64_t earlier) const {
    if (later <= earlier) return 0.0;
    const uint64_t f = plan_.stream->frequency;
    return static_cast<double>(later - earlier) / (f ? static_cast<double>(f) : 1e7);
}

// The replay of each driver, made at its first call and kept for the
// process's life (it is never torn down at unload).
Replayer& ReplayerOf(uint8_t driver) {
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    static Replayer* replayer = nullptr;
    InitOnceExecuteOnce(
        &once,
        [](PINIT_ONCE, void* param, void**) -> BOOL {
            replayer = new Replayer(*static_cast<uint8_t*>(param));
            return TRUE;
        },
        &driver, nullptr);
    return *replayer;
}

} // namespace

bool Replaying() {
    static const bool on = EnvironmentSet(L"VELKARON_REPLAY");
    return on;
}

int32_t Replay(ReplayCall& c) {
    // The counter driver's operations are numbered from 1, the digital
    // I/O driver's from 101.
    Replayer& replayer =
        ReplayerOf(c.op < vtap::OpDioDmSetBuffer ? vtap::DriverCounter : vtap::DriverDio);
    std::vector<Delivery> due;
    int32_t result;
    {
        SimLock hold(replayer.lock);
        result = replayer.Answer(c, due);
    }
    Deliver(due);
    return result;
}

ReplayedBoard ReplayedBoardOf(uint16_t positionOp, int16_t id, int16_t direction) {
    Replayer& replayer =
        ReplayerOf(positionOp < vtap::OpDioDmSetBuffer ? vtap::DriverCounter : vtap::DriverDio);
    SimLock hold(replayer.lock);
    return replayer.BoardOf(id, direction);
}

void ReplayedClockStopped(uint16_t positionOp, int16_t id, int16_t direction, bool stopped) {
    Replayer& replayer =
        ReplayerOf(positionOp < vtap::OpDioDmSetBuffer ? vtap::DriverCounter : vtap::DriverDio);
    SimLock hold(replayer.lock);
    replayer.StopClock(id, direction, stopped);
}

ReplayedCall::ReplayedCall(uint16_t op, int16_t id, int16_t direction) {
    call_.op = op;
    call_.id = id;
    call_.direction = direction;
}

ReplayedCall& ReplayedCall::In(std::initializer_list<int64_t> values) {
    for (int64_t v : values)
        if (call_.inputs < 4) call_.in[call_.inputs++] = v;
    return *this;
}

ReplayedCall& ReplayedCall::Buffer(uint32_t* buffer) {
    call_.buffer = buffer;
    if (buffer) call_.pointers |= 1;
    return *this;
}

ReplayedCall& ReplayedCall::Out(std::initializer_list<uint32_t*> outputs) {
    for (uint32_t* o : outputs) {
        if (call_.outputs == 3) break;
        if (o) call_.pointers |= static_cast<uint8_t>(1u << call_.outputs);
        call_.out[call_.outputs++] = o;
    }
    return *this;
}

ReplayedCall& ReplayedCall::Window(const void* window) {
    call_.takesWindow = true;
    call_.window = static_cast<HWND>(const_cast<void*>(window));
    return *this;
}

} // namespace bsim
