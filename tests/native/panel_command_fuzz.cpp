// Fuzz target: the panel's command parser on any bytes. Whatever it accepts
// must lie within the commands' ranges and come back unchanged through its
// JSON form; whatever it refuses must say why.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command.h"

namespace {

// Aborts instead of returning a failure, because a crash is what makes libFuzzer stop and keep the
// input. Unlike assert, the check also stays in a build with NDEBUG.
void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "panel command fuzz: %s\n", what);
    std::abort();
}

bool InRanges(const panel::Action& a) {
    using namespace panel;
    if (a.board < 0 || a.board > kMaxBoardId || a.session.empty() || a.session.size() > 64) return false;
    switch (a.verb) {
    case Verb::CounterSetup:
        // The order matters: channels is known to be at least 1 before it is cast to unsigned, and
        // ringFrames is widened to 64 bits before the product is formed, so the byte count cannot
        // wrap. Each value takes 4 bytes.
        return a.channels >= 1 && a.channels <= kMaxChannels && a.rate >= 1 && a.rate <= kMaxCounterRate &&
               a.rate * a.channels <= kMaxCounterValues && a.ringFrames >= 1 && a.ringFrames <= kMaxRingFrames &&
               std::uint64_t{a.ringFrames} * static_cast<std::uint64_t>(a.channels) * 4 <= kMaxRingBytes &&
               a.markEvery <= kMaxCount31;
    case Verb::InputSetup:
        return a.channels == 1 && a.rate >= 1 && a.rate <= kMaxDioRate && a.ringFrames >= 1 &&
               a.ringFrames <= kMaxRingFrames;
    case Verb::OutputSetup:
        // The pattern must fit into one repetition. repetitions has only an upper bound here, so 0
        // passes.
        return !a.pattern.empty() && a.pattern.size() <= kMaxPattern && a.framesPerRepetition >= a.pattern.size() &&
               a.framesPerRepetition <= kMaxPattern && a.repetitions <= kMaxCount31 && a.rate >= 1 &&
               a.rate <= kMaxDioRate;
    default:
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    panel::Action a;
    panel::CommandError e;
    if (!panel::ParseCommand(body, a, e)) {
        Require(!e.error.empty() && !e.message.empty(), "a refusal without its reason");
        return 0;
    }
    Require(InRanges(a), "an accepted command out of range");
    const std::string again = panel::ToJson(a).dump();
    // A fresh Action, so that a field the second parse fails to fill cannot borrow its value from
    // the first. Comparing the two dumps then covers every field that ToJson writes.
    panel::Action b;
    Require(panel::ParseCommand(again, b, e), "an accepted command's JSON form refused");
    Require(panel::ToJson(b).dump() == again, "an accepted command changed through its JSON form");
    return 0;
}
