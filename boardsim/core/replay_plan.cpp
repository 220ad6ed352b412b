#include "replay_plan.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace bsim {

uint64_t RunningCount(const vtap::Call& c) {
    return static_cast<uint64_t>(static_cast<uint32_t>(c.out[2])) << 32 |
           static_cast<uint32_t>(c.out[1]);
}

bool IsStop(uint16_t op) {
    return op == vtap::OpCntSamplingStop || op == vtap::OpDioDmTransferStop;
}
bool IsStart(uint16_t op) {
    return op == vtap::OpCntSamplingStart || op == vtap::OpDioDmTransferStart;
}
bool IsBufferHandOver(uint16_t op) {
    return op == vtap::OpCntSamplingSetBuffer || op == vtap::OpDioDmSetBuffer;
}

HandedBuffer BufferOf(uint8_t driver, uint16_t op, int16_t direction, const int64_t* in,
                      bool given) {
    HandedBuffer b;
    if (!given || !IsBufferHandOver(op)) return b;
    // Counter: channels, frames; digital I/O: length, of the input (1) or
    // the output (2) direction.
    const bool counter = driver == vtap::DriverCounter && op == vtap::OpCntSamplingSetBuffer;
    const int64_t channels = counter ? in[0] : 1;
    const int64_t length = counter ? in[1] : in[0];
    if (channels <= 0 || length <= 0 || length > 0xFFFFFFFFll) return b;
    const uint64_t values = static_cast<uint64_t>(channels) * static_cast<uint64_t>(length);
    if (values > 0xFFFFFFFFu) return b;
    b.values = static_cast<uint32_t>(values);
    b.input = counter || direction == 1;
    return b;
}

namespace {

bool Refuse(std::string& error, const char* what, size_t index) {
    char text[160];
    std::snprintf(text, sizeof text, what, index + 1);
    error = text;
    return false;
}

// The slot tables: every slot a call handed over, and the recorded thread
// that first handed it over.
void PlanSlots(const vtap::Stream& s, ReplayPlan& plan) {
    size_t slots = 0;
    for (const vtap::Call& c : s.calls)
        if (c.slot != vtap::kNoSlot) slots = std::max<size_t>(slots, size_t{c.slot} + 1);
    plan.slotThreads.assign(slots, 0);
    for (auto c = s.calls.rbegin(); c != s.calls.rend(); ++c)
        if (c->slot != vtap::kNoSlot) plan.slotThreads[c->slot] = c->thread;
}

// Notifications: a window slot that stands for no window is damage; one
// that no recorded call handed over (its hand-over cut from an unfinished
// recording) is never posted. A notification that came while a call was
// still running when the recording ended belongs after the last call
// recorded, with or without an end record.
// A notification waits for every call before its place that is not a
// query, and for the queries of a running board that had begun when it
// came: a query begun after it came may be the library's answer to it
// (calls stand in the recording in the order they returned), and one of a
// stopped board marks no time (nobody need ask it again before the
// notification, which may be what the host waits for). At most
// kAnswerQueries queries of a running board are looked through back from
// its place; before them it waits for everything.
constexpr size_t kAnswerQueries = 256;

bool PlanNotes(vtap::Stream& s, ReplayPlan& plan, std::string& error) {
    // Per count of calls: how many calls up to the last one among them that
    // a notification may wait for (no query of a stopped board).
    std::vector<size_t> upToWaitable(s.calls.size() + 1, 0);
    for (size_t k = 0; k < s.calls.size(); ++k)
        upToWaitable[k + 1] =
            !vtap::IsQuery(s.calls[k].op) || plan.paced[k] ? k + 1 : upToWaitable[k];
    size_t gate = 0;
    for (size_t k = 0; k < s.notes.size(); ++k) {
        vtap::Note& note = s.notes[k];
        if (note.slot == vtap::kNoSlot)
            return Refuse(error, "damaged: notification %zu went to no window", k);
        note.after = static_cast<uint32_t>(std::min<size_t>(note.after, s.calls.size()));
        size_t waits = upToWaitable[note.after];
        for (size_t looked = 0; waits > gate && looked < kAnswerQueries; ++looked) {
            const vtap::Call& c = s.calls[waits - 1];
            if (!vtap::IsQuery(c.op) || c.start <= note.ticks) break;
            waits = upToWaitable[waits - 1];
        }
        gate = std::max(gate, waits);
        plan.gates.push_back(gate);
    }
    return true;
}

// Per board and direction, as the recording went: the buffer the driver
// held, whether it ran, and the stop since which it has not run again.
struct TargetState {
    HandedBuffer buffer;
    bool running = false;
    size_t stoppedAt = kNoCall;
};

bool PlanCalls(const vtap::Stream& s, ReplayPlan& plan, std::string& error) {
    std::unordered_map<uint32_t, TargetState> targets;
    plan.paced.assign(s.calls.size(), false);
    plan.writtenAt.assign(s.calls.size(), kNoCall);
    for (size_t k = 0; k < s.calls.size(); ++k) {
        const vtap::Call& c = s.calls[k];
        TargetState& t = targets[TargetOf(c.id, c.direction)];
        for (const vtap::Stretch& st : c.stretches) {
            if (!t.buffer.input || st.offset > t.buffer.values ||
                st.count > t.buffer.values - st.offset)
                return Refuse(
                    error, "damaged: call %zu writes beyond the buffer the recording handed over",
                    k);
        }
        plan.paced[k] = vtap::IsQuery(c.op) && t.running;
        if (!c.stretches.empty() && t.stoppedAt != kNoCall) {
            plan.writtenAt[k] = t.stoppedAt;
            plan.writesAtStop[t.stoppedAt].push_back(k);
        }
        if (c.result != 0) continue;
        if (vtap::IsPositionQuery(c.op) && t.stoppedAt != kNoCall)
            plan.positionAfterStop[t.stoppedAt] = k;
        if (IsBufferHandOver(c.op)) {
            t.buffer = BufferOf(s.driver, c.op, c.direction, c.in, (c.pointers & 1) != 0);
            t.stoppedAt = kNoCall;
        } else if (IsStart(c.op)) {
            t.running = true;
            t.stoppedAt = kNoCall;
        } else if (IsStop(c.op)) {
            t.running = false;
            if (t.stoppedAt == kNoCall) t.stoppedAt = k;
        }
    }
    return true;
}

// From the end back: each target's last recorded position before its next
// start or hand-over.
void PlanSettled(const vtap::Stream& s, ReplayPlan& plan) {
    constexpr uint64_t kNone = ~uint64_t{0};
    std::unordered_map<uint32_t, uint64_t> finalCount;
    plan.settledCount.assign(s.calls.size(), 0);
    for (size_t k = s.calls.size(); k-- > 0;) {
        const vtap::Call& c = s.calls[k];
        if (c.result != 0) continue;
        auto last = finalCount.emplace(TargetOf(c.id, c.direction), kNone).first;
        if (IsStart(c.op) || IsBufferHandOver(c.op)) {
            last->second = kNone;
        } else if (vtap::IsPositionQuery(c.op)) {
            if (last->second == kNone) last->second = RunningCount(c);
            plan.settledCount[k] = last->second;
        }
    }
}

} // namespace

bool BuildReplayPlan(const uint8_t* data, size_t n, uint8_t driver, bool unfinished,
                     ReplayPlan& plan, std::string& error) {
    try {
        if (!vtap::ParseRecording(data, n, plan.recording, error, unfinished)) return false;
        std::vector<vtap::Stream>& streams = plan.recording.streams;
        const auto mine = std::find_if(streams.begin(), streams.end(),
                                       [&](const vtap::Stream& s) { return s.driver == driver; });
        if (mine == streams.end()) return true;
        // The other driver's part is the other driver's to replay.
        std::iter_swap(mine, streams.begin());
        streams.resize(1);
        vtap::Stream* s = &streams[0];
        PlanSlots(*s, plan);
        if (!PlanCalls(*s, plan, error) || !PlanNotes(*s, plan, error)) return false;
        PlanSettled(*s, plan);
        plan.stream = s;
        return true;
    } catch (const std::bad_alloc&) {
        error = "the recording is larger than this process can hold";
        return false;
    }
}

} // namespace bsim
