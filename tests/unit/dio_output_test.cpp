// Output patterns: what the driver is given in each case, the library's copy,
// the size guard, the queue rule, stopping a running output before its
// memory goes, and the completed repetitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acquisition/acquisition.h"
#include "dio/dio_output.h"
#include "dio/dio_transfer.h"
#include "dio_test_board.h"
#include "queues/event_queue.h"

using namespace velkaron;

namespace {

// Checks how DioGeneratingInit turns a host pattern into driver calls: it either passes the host's
// array straight on or lays out a zero-padded copy that the library owns. The choice depends on
// the stop trigger, the repetitions and whether the array is shorter than one repetition. The
// copy's lifetime then decides the rest: a running output is stopped before its copy goes, and a
// set-up that replaces a copy also empties some queues. The last tests cover repetition counts
// computed from the driver's 64-bit position.
class DioOutput : public dio_test::DioBoardTest {};

std::vector<int32_t> Pattern(uint32_t length) {
    std::vector<int32_t> p(length);
    // Values start at 0xA000, so none of them is 0 and padding can be told from pattern data.
    for (uint32_t i = 0; i < length; ++i) p[i] = static_cast<int32_t>(0xA000 + i);
    return p;
}

// One row gives the inputs of a set-up, the driver calls expected from it and the output fields it
// leaves. Offsets in copy index the pattern, so {0, 1, 2, Z} means three values and one zero.
struct HandOverCase {
    const char* name;
    int16_t stopTrigger;
    uint32_t repetitions, frames, length;
    std::vector<int32_t> ops;   // driver calls, in order
    int64_t stopArg;            // argument of the first call when it is a stop setting
    bool hostArray;             // the driver reads the host's array itself
    uint32_t driverLength;
    int16_t ring;
    std::vector<uint32_t> copy; // the library's copy (offsets into the pattern, ~0u for 0)
    int16_t stopTriggerAfter;
    int32_t outRepeat;
};

constexpr uint32_t Z = ~0u;

TEST_F(DioOutput, EachCaseHandsTheDriverWhatItReads) {
    // Without a stop trigger, repetitions are written out: 4 frames x 3 gives the driver 12 values
    // with ring 0, and values 4 and 5 of the 6 are dropped. With trigger 4 the driver loops over
    // one repetition and stops by number, 3 x 100 = 300 or 2 x 4 = 8. Zero repetitions loop with
    // no stop number.
    const std::vector<HandOverCase> cases = {
        {"copy, 6 values, frames 4 x 3", 0, 3, 4, 6, {BSIM_DioDmSetBuffer}, 0, false, 12, 0,
         {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, 0, 0},
        {"copy, 3 values, frames 4 x 2", 0, 2, 4, 3, {BSIM_DioDmSetBuffer}, 0, false, 8, 0,
         {0, 1, 2, Z, 0, 1, 2, Z}, 0, 0},
        {"host array looped", 0, 0, 100, 100, {BSIM_DioDmSetBuffer}, 0, true, 100, 1, {}, 0, 1},
        {"stop number", 4, 3, 100, 100, {BSIM_DioDmSetStopNumber, BSIM_DioDmSetBuffer}, 300,
         true, 100, 1, {}, 4, 1},
        {"stop trigger kind 4 becomes 1", 4, 0, 100, 100,
         {BSIM_DioDmSetStopTrigger, BSIM_DioDmSetBuffer}, 1, true, 100, 1, {}, 1, 1},
        {"short array looped: padded copy of one repetition", 0, 0, 5, 3,
         {BSIM_DioDmSetBuffer}, 0, false, 5, 1, {0, 1, 2, Z, Z}, 0, 1},
        {"short array with stop number: padded copy", 4, 2, 4, 2,
         {BSIM_DioDmSetStopNumber, BSIM_DioDmSetBuffer}, 8, false, 4, 1, {0, 1, Z, Z}, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardEntry& e = Entry();
        // Drops the copy of the row before, so that a copy found after the set-up was made by this
        // row.
        DioTerm(e, DioTermOutput);
        DioSim_LogClear();
        e.output.stopTrigger = c.stopTrigger;
        const std::vector<int32_t> pattern = Pattern(c.length);

        ASSERT_EQ(DioGeneratingInit(e, pattern.data(), c.length, c.frames, c.repetitions), Ok);

        const auto calls = Calls();
        ASSERT_EQ(Ops(), c.ops);
        for (const auto& call : calls) {
            EXPECT_EQ(call.id, kId);
            EXPECT_EQ(call.direction, DirOutput);
        }
        // The stop setting has to reach the driver before the buffer, so its argument is in the
        // first call.
        if (c.ops.size() == 2) {
            EXPECT_EQ(calls[0].args[0], c.stopArg);
        }
        const BoardSimCall& set = calls.back();
        EXPECT_EQ(set.length, c.driverLength);
        EXPECT_EQ(set.ring, c.ring);
        if (c.hostArray) {
            // The driver reads this very memory, so the host has to keep the array alive for as
            // long as the output uses it.
            EXPECT_EQ(set.buffer, pattern.data());
            EXPECT_EQ(e.output.copy, nullptr);
        } else {
            ASSERT_NE(e.output.copy, nullptr);
            EXPECT_EQ(set.buffer, e.output.copy);
            // Only got takes the constructor arguments; want starts empty and is filled from the
            // offsets below.
            std::vector<uint32_t> want, got(e.output.copy, e.output.copy + c.copy.size());
            for (uint32_t at : c.copy) want.push_back(at == Z ? 0u : static_cast<uint32_t>(pattern[at]));
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(e.output.frames, c.frames);
        EXPECT_EQ(e.output.repeat, c.outRepeat);
        EXPECT_EQ(e.output.stopTrigger, c.stopTriggerAfter);
    }
}

TEST_F(DioOutput, StopTriggerRewrittenToOneMakesTheNextSetUpCopy) {
    BoardEntry& e = Entry();
    const auto pattern = Pattern(100);
    ASSERT_EQ(DioSetStopTrigger(e, DirOutput, 4), Ok);
    ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 100, 100, 0), Ok);
    // The rewritten kind is stored, so the next set-up no longer sees 4. Its 3 repetitions are
    // then laid out as a copy of 3 x 100 = 300 values instead of being given to the driver as a
    // stop number.
    EXPECT_EQ(e.output.stopTrigger, 1);
    DioSim_LogClear();
    ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 100, 100, 3), Ok);
    ASSERT_EQ(Ops(), std::vector<int32_t>{BSIM_DioDmSetBuffer});
    EXPECT_EQ(Calls()[0].length, 300u);
    EXPECT_EQ(Calls()[0].ring, 0);
    EXPECT_NE(e.output.copy, nullptr);
    // Direction 1 records nothing.
    ASSERT_EQ(DioSetStopTrigger(e, DirInput, 4), Ok);
    EXPECT_EQ(e.output.stopTrigger, 1);
}

TEST_F(DioOutput, LayoutMatchesRepetitionByRepetitionCopy) {
    struct Shape { uint32_t frames, repetitions, length; };
    // Shapes cover the edges: length 9 over 4 frames is cut off, length 2 over 7 frames leaves
    // five zeros in each repetition, and length 0 gives zeros only.
    for (const Shape s : {Shape{1, 1, 1}, Shape{3, 5, 3}, Shape{4, 7, 9}, Shape{7, 13, 2},
                          Shape{5, 1, 0}, Shape{16, 64, 16}, Shape{3, 1000, 3}}) {
        SCOPED_TRACE(testing::Message() << s.frames << " x " << s.repetitions << ", length " << s.length);
        const auto pattern = Pattern(s.length);
        // The filler makes a position that LayOutPattern leaves unwritten differ from both pattern
        // values and zero padding.
        std::vector<uint32_t> got(static_cast<size_t>(s.frames) * s.repetitions, 0xDEADBEEF);
        LayOutPattern(got.data(), pattern.data(), s.length, s.frames, s.repetitions);
        std::vector<uint32_t> want;
        // The plain value-by-value layout serves as the reference, with each repetition starting
        // again at pattern value 0.
        for (uint32_t j = 0; j < s.repetitions; ++j)
            for (uint32_t i = 0; i < s.frames; ++i)
                want.push_back(i < s.length ? static_cast<uint32_t>(pattern[i]) : 0u);
        EXPECT_EQ(got, want);
    }
}

TEST_F(DioOutput, FramesZeroReleasesTheCopyAndCallsNoDriver) {
    BoardEntry& e = Entry();
    const auto pattern = Pattern(4);
    ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 4, 4, 2), Ok);
    ASSERT_NE(e.output.copy, nullptr);
    DioSim_LogClear();
    // Zero frames is accepted as a request to drop the pattern. The frame count stays at 4 from
    // the set-up before, as it does after DioTerm.
    EXPECT_EQ(DioGeneratingInit(e, pattern.data(), 4, 0, 2), Ok);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(e.output.copy, nullptr);
    EXPECT_EQ(e.output.frames, 4u);
}

TEST_F(DioOutput, RefusalsKeepThePreviousPattern) {
    BoardEntry& e = Entry();
    const auto pattern = Pattern(8);
    ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 8, 8, 2), Ok);

    DioSim_ForceResult(BSIM_DioDmSetBuffer, 7777, 0);
    EXPECT_EQ(DioGeneratingInit(e, pattern.data(), 8, 4, 3), 7777);
    // By the time the driver refuses, the old copy has been released, and the new one is not kept
    // either. The frame count is recorded only after the driver accepts, so it still says 8, not
    // 4.
    EXPECT_EQ(e.output.copy, nullptr);
    EXPECT_EQ(e.output.frames, 8u);

    ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 8, 8, 2), Ok);
    EXPECT_EQ(DioGeneratingInit(e, nullptr, 8, 8, 2), ErrBadArgument);
    EXPECT_EQ(e.output.copy, nullptr); // the earlier copy went first
}

TEST_F(DioOutput, SizeGuardIsExact) {
    struct Row { uint32_t frames, repetitions; bool tooLarge; };
    // The limit is below 2^29 values, which at 4 bytes each is below 2 GiB. Zero repetitions count
    // as one, so 536870912 x 0 is too large. The product needs 64 bits: 65536 x 65536 and 2 x
    // 0x80000000 are both 2^32, which would wrap to 0 in 32 bits and pass.
    const Row rows[] = {{536870911, 1, false}, {536870911, 0, false}, {536870912, 1, true},
                        {536870912, 0, true},  {65536, 65536, true},  {65536, 8191, false},
                        {0xFFFFFFFF, 0xFFFFFFFF, true}, {2, 0x80000000, true}};
    for (const Row r : rows) {
        SCOPED_TRACE(testing::Message() << r.frames << " x " << r.repetitions);
        EXPECT_EQ(PatternTooLarge(r.frames, r.repetitions), r.tooLarge);
    }
    // Refused before anything reaches the driver or is allocated, in the
    // case that copies and in the one that does not.
    const auto pattern = Pattern(4);
    // Kind 0 would lay out a copy, while kind 4 leaves repetition to the driver. The guard has to
    // come before that choice.
    for (int16_t stopTrigger : {int16_t{0}, int16_t{4}}) {
        for (const Row r : rows) {
            if (!r.tooLarge) continue;
            SCOPED_TRACE(testing::Message() << "kind " << stopTrigger << ", " << r.frames << " x "
                                            << r.repetitions);
            Entry().output.stopTrigger = stopTrigger;
            DioSim_LogClear();
            EXPECT_EQ(DioGeneratingInit(Entry(), pattern.data(), 4, r.frames, r.repetitions),
                      ErrPatternTooLarge);
            EXPECT_TRUE(Calls().empty());
            EXPECT_EQ(Entry().output.copy, nullptr);
        }
    }
}

TEST_F(DioOutput, QueuesEmptiedOnlyAfterACopy) {
    struct Row { const char* name; uint32_t repetitions, length; bool emptied; };
    const Row rows[] = {{"after the host's array", 0, 4, false},
                        {"after a copy", 2, 4, true},
                        {"after a padded copy of one repetition", 0, 2, true}};
    const auto pattern = Pattern(4);
    for (const Row r : rows) {
        SCOPED_TRACE(r.name);
        BoardEntry& e = Entry();
        ASSERT_EQ(DioGeneratingInit(e, pattern.data(), r.length, 4, r.repetitions), Ok);
        for (int q = 60; q <= 63; ++q) {
            // Emptied first so that each queue holds exactly one event before the set-up under
            // test.
            QueueReset(*e.reg.queues[q]);
            PushEvent(Entry(), static_cast<uint32_t>(q), EventRecord{0x1350u + q, 0, 0});
        }
        // Length equals frames and repetitions are 0, so the driver gets the host's array. Any
        // emptying therefore comes from the copy that the previous set-up left. Queue 61 keeps its
        // event in all rows.
        ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 4, 4, 0), Ok); // no copy itself
        EXPECT_EQ(QueueFill(60), r.emptied ? 0u : 1u);
        EXPECT_EQ(QueueFill(61), 1u);
        EXPECT_EQ(QueueFill(62), r.emptied ? 0u : 1u);
        EXPECT_EQ(QueueFill(63), r.emptied ? 0u : 1u);
    }
}

TEST_F(DioOutput, RunningOutputStopsBeforeItsCopyIsReleased) {
    struct Row { const char* name; uint32_t repetitions, length; bool release; bool stops; };
    // Rows with a copy need the stop, because the driver may be reading memory about to be freed.
    // In the last row the library owns nothing, so the output runs on across the new set-up and
    // keeps its started bit.
    const Row rows[] = {{"DioTermOutput, copy", 2, 4, true, true},
                        {"new set-up, copy", 2, 4, false, true},
                        {"new set-up, padded copy", 0, 2, false, true},
                        {"new set-up, host's array: nothing released", 0, 4, false, false}};
    const auto pattern = Pattern(4);
    for (const Row r : rows) {
        SCOPED_TRACE(r.name);
        BoardEntry& e = Entry();
        ASSERT_EQ(DioGeneratingInit(e, pattern.data(), r.length, 4, r.repetitions), Ok);
        ASSERT_EQ(StartDioTransfer(e, DirOutput), Ok);
        DioSim_LogClear();
        if (r.release)
            DioTerm(e, DioTermOutput);
        else
            ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 4, 4, 0), Ok);
        const auto calls = Calls();
        if (r.stops) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls[0].op, BSIM_DioDmTransferStop);
            EXPECT_EQ(calls[0].direction, DirOutput);
        }
        EXPECT_EQ(DioSim_IsRunning(kId, DirOutput), r.stops ? 0 : 1);
        EXPECT_EQ((e.directions.started.load() & 0x2) != 0, !r.stops);
        // The internal stop leaves the board's status as it was.
        EXPECT_NE(e.acq.status.load() & DioRunning, 0);
        // Needed for the row that was left running, so that the next use of the board starts with
        // the output stopped.
        StopDioTransfer(e, DirOutput);
        DioTerm(e, DioTermOutput);
    }
}

TEST_F(DioOutput, RefusedStopKeepsTheOutputCountedAsStarted) {
    BoardEntry& e = Entry();
    const auto pattern = Pattern(4);
    ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 4, 4, 2), Ok);
    ASSERT_EQ(StartDioTransfer(e, DirOutput), Ok);
    // Refuses one stop only. Since the driver is still running, the started bit 0x2 has to stay,
    // or the board would treat a live output as stopped.
    DioSim_ForceResult(BSIM_DioDmTransferStop, 5555, 0);
    DioTerm(e, DioTermOutput);
    // The copy is left to the driver that may still read it.
    EXPECT_EQ(e.output.copy, nullptr);
    EXPECT_NE(e.directions.started.load() & 0x2, 0);
    EXPECT_EQ(DioSim_IsRunning(kId, DirOutput), 1);
}

TEST_F(DioOutput, CompletedRepetitionsAreExact) {
    struct Row { uint32_t count, carry, frames, want; };
    // carry holds the upper 32 bits of the count, so {0, 1, 65536} is 2^32 / 65536 = 65536. Zero
    // frames gives 0 instead of dividing. The result keeps the low 32 bits: in the last row (2^64
    // - 1) / (2^32 - 1) is 2^32 + 1, which leaves 1.
    const Row rows[] = {{1000, 0, 300, 3},
                        {0, 1, 65536, 65536},
                        {123, 4, 0, 0},
                        // Above 2^53 a double would round this odd number.
                        {1, 0x00300000, 1, 1},
                        {0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFF},
                        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000001}};
    for (const Row r : rows) {
        SCOPED_TRACE(testing::Message() << r.count << ", " << r.carry << ", " << r.frames);
        EXPECT_EQ(CompletedRepetitions(r.count, r.carry, r.frames), r.want);
    }
}

TEST_F(DioOutput, CountsByDirection) {
    BoardEntry& e = Entry();
    struct Row { uint32_t frames, count, carry; int32_t fourth; };
    for (const Row r : {Row{300, 1000, 0, 3}, Row{65536, 0, 1, 65536}}) {
        SCOPED_TRACE(r.frames);
        const auto pattern = Pattern(r.frames);
        ASSERT_EQ(DioGeneratingInit(e, pattern.data(), r.frames, r.frames, 0), Ok);
        // For the output, the position 17 comes back as the second value and the count's low word
        // as both the first and the third. The carry shows only in the fourth: with count 0 and
        // carry 1, 65536 frames give 65536 repetitions.
        DioSim_SetWritePosition(kId, DirOutput, 17, r.count, r.carry);
        uint32_t first = 0, third = 0;
        int32_t second = 0, fourth = 0;
        ASSERT_EQ(DioGetSampOrGenCount(e, DirOutput, &first, &second, &third, &fourth), Ok);
        EXPECT_EQ(first, r.count);
        EXPECT_EQ(second, 17);
        EXPECT_EQ(third, r.count);
        EXPECT_EQ(fourth, r.fourth);
    }

    uint32_t first = 9, third = 9;
    int32_t second = 9, fourth = 9;
    DioSim_ForceResult(BSIM_DioDmGetWritePointer, 4242, 0);
    EXPECT_EQ(DioGetSampOrGenCount(e, DirOutput, &first, &second, &third, &fourth), 4242);
    // Each direction is judged by itself: the output is set up here, but the input is not.
    EXPECT_EQ(DioGetSampOrGenCount(e, DirInput, &first, &second, &third, &fourth), ErrNotSetUp);

    ASSERT_EQ(DioSamplingInit(Entry(), 16, 1), Ok);
    // Input counts come from the ring: fill, writeIndex and total, in that order. The total is
    // passed on bit for bit, so -3 reads as 4294967293 in the unsigned third value.
    e.ring.fill.store(5);
    e.ring.writeIndex.store(7);
    e.ring.total.store(-3);
    fourth = 0; // the export zeroes all four before the lookup
    ASSERT_EQ(DioGetSampOrGenCount(e, DirInput, &first, &second, &third, &fourth), Ok);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(second, 7);
    EXPECT_EQ(third, static_cast<uint32_t>(-3));
    EXPECT_EQ(fourth, 0);
    DioTerm(e, DioTermInput);
}

} // namespace
