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

// A board behind its pace: on the first lap of a new buffer (slowed by the
// system mapping fresh pages) the rest is forgiven, so the board never
// catches up in a burst; on later laps it stays owed (frames a real board
// wrote while its host was stalled).
TEST(Pace, OnlyTheFirstLapForgivesWhatAStepCouldNotWrite) {
    const uint64_t tps = bsim::TicksPerSecond();
    const uint64_t ms = tps / 1000;
    const uint64_t first = bsim::NowTicks() + 3600 * tps;
    const double rate = 500e6;            // 500 values a microsecond
    const uint64_t chunk = 1u << 20;      // a step writes at most this
    // A step 5 ms after the first writes one chunk of the 2.5 M values due;
    // what is due 1 ms later:
    struct Case {
        const char* what;
        bool firstLap;
        uint64_t then;
    } cases[] = {
        {"first lap: counts anew from the slow step", true, 500000},
        {"later laps: the rest stays owed", false, 3000000 - chunk},
    };
    for (const Case& c : cases) {
        Pace pace{};
        bsim::PaceRestart(pace);
        pace.firstLap = c.firstLap;
        EXPECT_EQ(bsim::PaceDue(pace, first, rate), 0u) << c.what;
        const uint64_t due = bsim::PaceDue(pace, first + 5 * ms, rate);
        ASSERT_EQ(due, 2500000u) << c.what;
        bsim::PaceWrote(pace, chunk, due, first + 5 * ms);
        EXPECT_EQ(bsim::PaceDue(pace, first + 6 * ms, rate), c.then) << c.what;
    }
    // A step that wrote all that was due is not forgiven anything.
    Pace pace{};
    bsim::PaceRestart(pace);
    pace.firstLap = true;
    bsim::PaceDue(pace, first, rate);
    const uint64_t due = bsim::PaceDue(pace, first + ms, rate);
    bsim::PaceWrote(pace, due, due, first + ms);
    EXPECT_EQ(bsim::PaceDue(pace, first + 2 * ms, rate), 500000u);
}

} // namespace
