// The pacing of a simulated board's clock, driven by a made-up clock: what
// is due counts from the clock thread's first step after a start or a rate
// change, however late that step comes.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/sim_clock.h"

namespace {

using bsim::Pace;

// Frames produced by steps at `steps` (ticks) at `rate`, each step writing
// at most `chunk`, as a board's clock thread does.
uint64_t Produce(Pace& pace, std::initializer_list<uint64_t> steps, double rate, uint64_t chunk) {
    uint64_t total = 0;
    for (uint64_t now : steps) {
        const uint64_t due = bsim::PaceDue(pace, now, rate);
        const uint64_t n = due < chunk ? due : chunk;
        pace.produced += n;
        total += n;
    }
    return total;
}

TEST(Pace, CountsFromTheFirstStepAfterARestart) {
    const uint64_t tps = bsim::TicksPerSecond();
    const uint64_t ms = tps / 1000;
    // Far ahead of the real clock: a start long before the first step.
    const uint64_t first = bsim::NowTicks() + 3600 * tps;
    const double rate = 500e6;
    struct Case {
        const char* what;
        std::initializer_list<uint64_t> steps;
        uint64_t chunk;
        uint64_t expected;
    } cases[] = {
        {"first step alone", {first}, 1u << 30, 0},
        {"10 ms after the first step", {first, first + 10 * ms}, 1u << 30, 5000000},
        {"small chunks catch up only to the rate",
         {first, first + 10 * ms, first + 10 * ms, first + 10 * ms, first + 10 * ms, first + 10 * ms},
         1u << 21, 5000000},
        {"a step before the base owes nothing", {first, first - ms}, 1u << 30, 0},
    };
    for (const Case& c : cases) {
        Pace pace{};
        bsim::PaceRestart(pace);
        EXPECT_EQ(Produce(pace, c.steps, rate, c.chunk), c.expected) << c.what;
    }
    // A rate change while producing starts a new count at the next step.
    Pace pace{};
    bsim::PaceRestart(pace);
    EXPECT_EQ(Produce(pace, {first, first + 4 * ms}, 1e6, 1u << 30), 4000u);
    bsim::PaceRestart(pace);
    EXPECT_EQ(Produce(pace, {first + 1000 * ms, first + 1002 * ms}, 1e6, 1u << 30), 2000u);
    // An idle board re-based at each step owes nothing for the idle time.
    bsim::PaceRebase(pace, first + 2000 * ms);
    EXPECT_EQ(Produce(pace, {first + 2001 * ms}, 1e6, 1u << 30), 1000u);
}

} // namespace
