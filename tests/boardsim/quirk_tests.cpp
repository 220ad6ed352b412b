// The simulated drivers' quirks, in deterministic mode: each one changes
// exactly the answer it names, against the same calls without it, and a
// reset returns to the quirks the environment names.
#include <gtest/gtest.h>

#include <vector>

#include "boardsim.h"
#include "kcnt.h"
#include "kdio.h"
#include "sim_test_window.h"

namespace {

// Runs small scenarios against the simulated counter and digital I/O drivers, once plain and once
// with a quirk switched on, and compares what each run saw with a table. A scenario sets the
// quirks first, hands over a buffer, starts, advances the board by hand and packs the answers into
// a Seen. Quirks live in the drivers and last until the next reset, so both drivers are reset
// around the runs. The last test checks which quirks a reset brings back.
constexpr int16_t kId = 9;

// Fields a scenario doesn't record stay zero or empty, and the expected values must leave them so
// too.
struct Seen {
    uint32_t writePointer = 0, count = 0;
    int32_t result = 0;
    std::vector<int64_t> lParams; // of the notification the case looks at
    bool operator==(const Seen& o) const {
        return writePointer == o.writePointer && count == o.count && result == o.result &&
               lParams == o.lParams;
    }
};

// The carry is dropped because the scenarios stay far below 2^32 frames.
void Position(Seen& s) {
    uint32_t carry = 0;
    CntGetSamplingWritePointer(kId, &s.writePointer, &s.count, &carry);
}

// A counter buffer of `frames` one-channel frames, handed over and sampling.
std::vector<uint32_t> Sampling(uint32_t frames) {
    std::vector<uint32_t> buffer(frames);
    CntSamplingSetBuffer(kId, buffer.data(), 1, frames, 1);
    CntSamplingStart(kId);
    // Returning the vector keeps its storage at the same address, so the pointer given to the
    // driver stays good. Callers must hold the result while the board may write, even if they
    // never read it.
    return buffer;
}

// Each scenario runs on fresh boards; `quirks` are switched on first.
Seen RefusedBuffer(uint32_t quirks) {
    CntSim_SetQuirks(quirks);
    std::vector<uint32_t> buffer(62914560 / 4);
    Seen s;
    s.result = CntSamplingSetBuffer(kId, buffer.data(), 1, 62914560 / 4, 1);
    // Half the size must be accepted even with the quirk on. Its answer goes into count, as result
    // already holds the first one.
    s.count = static_cast<uint32_t>(CntSamplingSetBuffer(kId, buffer.data(), 1, 31457280 / 4, 1));
    return s;
}

Seen LaggingPointer(uint32_t quirks) {
    CntSim_SetQuirks(quirks);
    const std::vector<uint32_t> buffer = Sampling(1000);
    // Going past the lap end makes the lag cross it: the plain pointer is 1003 - 1000 = 3, the
    // lagging one falls back before the buffer's end, and the count is 1003 in both runs.
    CntSim_Advance(kId, 1003); // one lap and three frames
    Seen s;
    Position(s);
    return s;
}

Seen RestartedCount(uint32_t quirks) {
    CntSim_SetQuirks(quirks);
    const std::vector<uint32_t> buffer = Sampling(1000);
    CntSim_Advance(kId, 300);
    CntSamplingStop(kId);
    // No new buffer is set between stop and start, so the plain board carries on to 300 + 20 =
    // 320. With the quirk the count is 20 while the pointer still reads 320.
    CntSamplingStart(kId);
    CntSim_Advance(kId, 20);
    Seen s;
    Position(s);
    return s;
}

Seen ShiftedCountNotify(uint32_t quirks) {
    CntSim_SetQuirks(quirks);
    TestWindow window;
    const std::vector<uint32_t> buffer = Sampling(1000);
    CntNotifySamplingCount(kId, 10, window.hwnd());
    // Thirty-five frames pass three marks of 10 and end short of a fourth, shifted or not.
    CntSim_Advance(kId, 35);
    Seen s;
    for (const Notification& n : Only(window.Pump(), 0x1151)) s.lParams.push_back(n.lParam);
    return s;
}

Seen LateStop(uint32_t quirks) {
    CntSim_SetQuirks(quirks);
    TestWindow window;
    const std::vector<uint32_t> buffer = Sampling(100000);
    CntNotifySamplingStop(kId, window.hwnd());
    CntSim_Advance(kId, 100);
    Seen s;
    s.result = CntSamplingStop(kId);
    // Written after the stop answered: none, or the quirk's frames owed.
    s.lParams.push_back(CntSim_Advance(kId, 50000));
    Position(s);
    // The pushes must keep the order of the expected list. A missing or repeated stop message
    // changes its length and fails the comparison.
    for (const Notification& n : Only(window.Pump(), 0x1150)) s.lParams.push_back(n.lParam);
    s.lParams.push_back(CntSim_IsSampling(kId));
    return s;
}

Seen LateStopNumber(uint32_t quirks) {
    DioSim_SetQuirks(quirks);
    std::vector<uint32_t> pattern(10);
    DioDmSetBuffer(kId, 2, pattern.data(), 10, 1);
    DioDmSetStopNumber(kId, 2, 25);
    DioDmTransferStart(kId, 2);
    Seen s;
    // Asking for 100 shows where the output ends by itself: after 25 values, or 26 with the quirk.
    s.count = DioSim_Advance(kId, 2, 100);
    return s;
}

struct QuirkCase {
    const char* name;
    uint32_t quirk;
    Seen (*scenario)(uint32_t quirks);
    Seen plain, quirky;
};

TEST(SimQuirks, EachChangesOnlyTheAnswerItNames) {
    const Seen refusedPlain{0, 0, 0, {}}, refusedQuirk{0, 0, BSIM_ERR_BUFFER_LIMIT, {}};
    const QuirkCase cases[] = {
        {"refuse-largest-buffer", BSIM_QUIRK_REFUSE_LARGEST_BUFFER, RefusedBuffer, refusedPlain,
         refusedQuirk},
        {"pointer-lags-count", BSIM_QUIRK_POINTER_LAGS_COUNT, LaggingPointer, {3, 1003, 0, {}},
         {1000 - BSIM_QUIRK_LAG_FRAMES + 3, 1003, 0, {}}},
        {"count-restarts", BSIM_QUIRK_COUNT_RESTARTS, RestartedCount, {320, 320, 0, {}},
         {320, 20, 0, {}}},
        {"shifted-count-notify", BSIM_QUIRK_SHIFTED_COUNT_NOTIFY, ShiftedCountNotify,
         {0, 0, 0, {10, 20, 30}}, {0, 0, 0, {9, 19, 29}}},
        // Position; frames written after the stop, the stop's lparam, still sampling.
        {"late-stop", BSIM_QUIRK_LATE_STOP, LateStop, {100, 100, 0, {0, 100, 0}},
         {100 + BSIM_QUIRK_LATE_FRAMES, 100 + BSIM_QUIRK_LATE_FRAMES, 0,
          {BSIM_QUIRK_LATE_FRAMES, 100 + BSIM_QUIRK_LATE_FRAMES, 0}}},
        {"stop-number-late", BSIM_QUIRK_STOP_NUMBER_LATE, LateStopNumber, {0, 25, 0, {}},
         {0, 26, 0, {}}},
    };
    // A scenario uses one driver or the other and the loop doesn't know which, so both are reset
    // before each run.
    for (const QuirkCase& c : cases) {
        CntSim_Reset();
        DioSim_Reset();
        const Seen plain = c.scenario(0);
        CntSim_Reset();
        DioSim_Reset();
        const Seen quirky = c.scenario(c.quirk);
        EXPECT_TRUE(plain == c.plain) << c.name << " off: wp " << plain.writePointer << " count "
                                      << plain.count << " result " << plain.result;
        EXPECT_TRUE(quirky == c.quirky) << c.name << " on: wp " << quirky.writePointer << " count "
                                        << quirky.count << " result " << quirky.result;
    }
    CntSim_Reset();
    DioSim_Reset();
}

TEST(SimQuirks, ResetReturnsToTheEnvironmentsQuirks) {
    // This must come before the resets, since a reset is what takes up the variable. The unknown
    // name must not keep the late stop from taking effect.
    ASSERT_TRUE(SetEnvironmentVariableA(BSIM_QUIRKS_VARIABLE, "late-stop, stop-number-late,bogus"));
    CntSim_Reset();
    DioSim_Reset();
    // Each DLL keeps the bits of its own kind.
    EXPECT_EQ(CntSim_SetQuirks(BSIM_QUIRK_POINTER_LAGS_COUNT | BSIM_QUIRK_STOP_NUMBER_LATE),
              BSIM_QUIRK_POINTER_LAGS_COUNT);
    EXPECT_EQ(DioSim_SetQuirks(BSIM_QUIRK_STOP_NUMBER_LATE | BSIM_QUIRK_LATE_STOP),
              BSIM_QUIRK_STOP_NUMBER_LATE);
    CntSim_Reset();
    // Back to the environment's: the late stop is on again.
    EXPECT_EQ(LateStop(BSIM_QUIRK_LATE_STOP).count, 100 + BSIM_QUIRK_LATE_FRAMES);
    CntSim_Reset();
    // No quirks are set by call after this reset, so a late stop seen below comes from the
    // environment.
    const std::vector<uint32_t> buffer = Sampling(1000);
    CntSim_Advance(kId, 10);
    CntSamplingStop(kId);
    EXPECT_EQ(CntSim_IsSampling(kId), 1) << "the environment's late-stop is in force after a reset";
    // Null removes the variable, and the resets after it drop its quirks, so later tests in this
    // process start plain.
    ASSERT_TRUE(SetEnvironmentVariableA(BSIM_QUIRKS_VARIABLE, nullptr));
    CntSim_Reset();
    DioSim_Reset();
}

} // namespace
