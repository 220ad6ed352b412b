/*
 * Builds replay plans from raw bytes and checks that their tables agree with the recorded calls
 * and notifications. LoadFault runs LoadFaultAsIs on the bytes as given and again with their check
 * sums put right; each run builds a plan per driver and hands it to PlanFault, which checks the
 * notifications and then, through CallFault, the calls. The first fault comes back as text, and an
 * empty string means none was found.
 */
#include "replay_plan_checks.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace replay_checks {

namespace {

// Buffers larger than this are not made here: the stretches into them are
// still checked against their size, only not decoded.
constexpr uint32_t kLargestDecoded = 1u << 22;

// Adds 1 because the index counts from 0 and the message from 1.
std::string At(const char* what, size_t index) {
    return std::string(what) + " (call or note " + std::to_string(index + 1) + ")";
}

// Each stretch decoded into a buffer of the size the recording handed over,
// in the order the replay writes them.
std::string StretchFault(const bsim::ReplayPlan& plan, size_t k, std::vector<uint32_t>& buffer) {
    // Checking the offset first keeps the subtraction from going below zero, and subtracting
    // avoids a sum of offset and count that could wrap. In a buffer of 100 values, offset 90 with
    // count 10 fits and count 11 does not.
    for (const vtap::Stretch& s : plan.stream->calls[k].stretches) {
        if (s.offset > buffer.size() || s.count > buffer.size() - s.offset)
            return At("a stretch past its buffer", k);
        vtap::DecodeValues(s.bytes.data(), s.bytes.size(), s.count, s.stride,
                           buffer.data() + s.offset);
    }
    return {};
}

std::string CallFault(const bsim::ReplayPlan& plan) {
    const std::vector<vtap::Call>& calls = plan.stream->calls;
    // Must come first, since the loop below indexes both tables by call number.
    if (plan.paced.size() != calls.size() || plan.writtenAt.size() != calls.size())
        return "per-call tables of the wrong size";
    std::unordered_map<uint32_t, std::vector<uint32_t>> buffers;
    std::unordered_map<uint32_t, bool> large;
    for (size_t k = 0; k < calls.size(); ++k) {
        const vtap::Call& c = calls[k];
        if (c.slot != vtap::kNoSlot && c.slot >= plan.slotThreads.size())
            return At("a window slot past the slot table", k);
        const size_t at = plan.writtenAt[k];
        // A stretch can only be written by a stop that came before this call. Testing at against k
        // first also keeps calls[at] within the table.
        if (at != bsim::kNoCall && (at >= k || !bsim::IsStop(calls[at].op)))
            return At("stretches written by no earlier stop", k);
        const uint32_t target = bsim::TargetOf(c.id, c.direction);
        if (!c.stretches.empty() && !large[target]) {
            const std::string fault = StretchFault(plan, k, buffers[target]);
            if (!fault.empty()) return fault;
        }
        // Comes after the stretches on purpose: they belong to the buffer in force before this
        // call, which a hand-over then replaces. A call that failed leaves the old buffer in
        // place.
        if (c.result != 0 || !bsim::IsBufferHandOver(c.op)) continue;
        const bsim::HandedBuffer b =
            bsim::BufferOf(plan.stream->driver, c.op, c.direction, c.in, c.pointers & 1);
        large[target] = b.values > kLargestDecoded;
        // Starts each hand-over from zeros. An output gets no room at all, so any stretch with
        // values for it is reported as past its buffer.
        buffers[target].assign(b.input && !large[target] ? b.values : 0, 0);
    }
    // The same relation seen from the other side: every call listed under a stop must name that
    // stop in writtenAt. The index is checked before it is used.
    for (const auto& stop : plan.writesAtStop)
        for (size_t k : stop.second)
            if (k >= calls.size() || plan.writtenAt[k] != stop.first)
                return At("a stop writes another's stretches", k);
    return {};
}

} // namespace

std::string PlanFault(const bsim::ReplayPlan& plan, uint8_t driver) {
    // Having no stream is sound only if the recording holds none for this driver.
    if (!plan.stream) return plan.recording.Of(driver) ? "a driver's stream left out" : "";
    if (plan.stream->driver != driver) return "the other driver's stream";
    const std::vector<vtap::Note>& notes = plan.stream->notes;
    if (plan.gates.size() != notes.size()) return "a gate table of the wrong size";
    uint32_t place = 0;
    for (size_t k = 0; k < notes.size(); ++k) {
        // The highest call count seen so far. If two notifications came after 5 and then 3 calls,
        // place stays 5, so gates 5 and 5 are sound, while 5 and 4 would put the second ahead of
        // the first.
        place = std::max(place, notes[k].after);
        if (notes[k].after > plan.stream->calls.size())
            return At("a notification after calls never made", k);
        // Notifications are posted in their recorded order: a gate is never
        // before the one ahead of it, nor past the calls any notification up
        // to it came after.
        if (plan.gates[k] > place || (k > 0 && plan.gates[k] < plan.gates[k - 1]))
            return At("a notification gated out of its place", k);
        if (notes[k].slot == vtap::kNoSlot) return At("a notification to no window", k);
    }
    return CallFault(plan);
}

// The record headers followed from the start: each whole record gets the
// check sum of its bytes.
void MakeCheckSumsRight(std::vector<uint8_t>& b) {
    size_t at = 0;
    while (b.size() - at >= vtap::kRecordHeaderBytes) {
        uint32_t length;
        std::memcpy(&length, b.data() + at + 8, 4);
        // Widened before the 4 bytes of the check sum are added, so a length near the 32-bit limit
        // does not wrap where size_t is wider. A record cut short ends the walk and keeps its
        // bytes.
        if (b.size() - at - vtap::kRecordHeaderBytes < size_t{length} + 4) return;
        const uint32_t crc = vtap::Crc32(b.data() + at, vtap::kRecordHeaderBytes + length);
        std::memcpy(b.data() + at + vtap::kRecordHeaderBytes + length, &crc, 4);
        at += vtap::kRecordHeaderBytes + length + 4;
    }
}

// Tries both drivers, each with unfinished off and on, and a new plan every time. A refusal is a
// good outcome as long as it gives a reason.
std::string LoadFaultAsIs(const uint8_t* data, size_t n) {
    for (uint8_t driver : {vtap::DriverCounter, vtap::DriverDio}) {
        for (bool unfinished : {false, true}) {
            bsim::ReplayPlan plan;
            std::string error;
            if (!bsim::BuildReplayPlan(data, n, driver, unfinished, plan, error)) {
                if (error.empty()) return "refused without a reason";
                continue;
            }
            const std::string fault = PlanFault(plan, driver);
            if (!fault.empty()) return fault;
        }
    }
    return {};
}

// Changed bytes hardly ever match their check sum, so the first pass mostly tests refusals and the
// second gets past the sums to what lies behind them. It works on a copy because libFuzzer's input
// must not be modified.
std::string LoadFault(const uint8_t* data, size_t n) {
    const std::string fault = LoadFaultAsIs(data, n);
    if (!fault.empty()) return fault;
    std::vector<uint8_t> fixed(data, data + n);
    MakeCheckSumsRight(fixed);
    return LoadFaultAsIs(fixed.data(), fixed.size());
}

} // namespace replay_checks
