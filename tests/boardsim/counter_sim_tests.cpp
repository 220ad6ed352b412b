// The simulated counter board (KCNT.DLL): driver operations and control.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boardsim.h"
#include "kcnt.h"
#include "sim_test_window.h"

namespace {

constexpr int16_t kId = 7;

class CounterSim : public ::testing::Test {
protected:
    // The simulator is driven through free functions, so its state would otherwise carry over from
    // one test to the next. The locals of a test are destroyed before TearDown runs, so a test
    // with a live clock has to end that clock itself.
    void SetUp() override { CntSim_Reset(); }
    void TearDown() override { CntSim_Reset(); }

    // Hands over `buffer` and starts sampling.
    void StartWith(std::vector<uint32_t>& buffer, int16_t channels) {
        // The buffer holds channels values per frame, so 20 values with 2 channels make 10 frames.
        // A failed ASSERT below leaves only this helper, not the test that called it.
        const uint32_t frames = static_cast<uint32_t>(buffer.size() / channels);
        ASSERT_EQ(CntSamplingSetBuffer(kId, buffer.data(), channels, frames, 1), 0);
        ASSERT_EQ(CntSamplingStart(kId), 0);
    }

    struct Position {
        uint32_t writePointer, count, carry;
    };
    Position Read() {
        // The start values are unlikely results, so an output that the call leaves unwritten shows
        // up in the comparison instead of passing as 0.
        Position p = {0xDEAD, 0xDEAD, 0xDEAD};
        EXPECT_EQ(CntGetSamplingWritePointer(kId, &p.writePointer, &p.count, &p.carry), 0);
        return p;
    }
};

// The value that a frame holds for a channel when no wave is set: frame 10 of 2 channels holds 20
// and 21. The sum is formed in 64 bits and then cut to 32, so long runs wrap as the buffer's
// values do.
uint32_t SequenceValue(uint64_t frame, int16_t channels, int16_t channel) {
    return static_cast<uint32_t>(frame * static_cast<uint64_t>(channels) +
                                 static_cast<uint64_t>(channel));
}

TEST_F(CounterSim, WritePointerWrapsAndFramesHoldTheRunningSequence) {
    // The fill value lies far above the sequence values of this test, so a slot that was not
    // written can be told from one that was.
    std::vector<uint32_t> buffer(10 * 2, 0xFFFFFFFFu);
    StartWith(buffer, 2);

    EXPECT_EQ(CntSim_Advance(kId, 7), 7u);
    Position p = Read();
    EXPECT_EQ(p.writePointer, 7u);
    EXPECT_EQ(p.count, 7u);
    // Index 13 is frame 6, channel 1 (6 * 2 + 1), the last value of the seven frames written.
    EXPECT_EQ(buffer[13], 13u);
    EXPECT_EQ(buffer[14], 0xFFFFFFFFu); // frame 7 not yet written

    // 7 + 5 = 12 frames have now passed through a ring of 10, so the write pointer is 2 while the
    // count keeps the full 12.
    EXPECT_EQ(CntSim_Advance(kId, 5), 5u);
    p = Read();
    EXPECT_EQ(p.writePointer, 2u);
    EXPECT_EQ(p.count, 12u);
    EXPECT_EQ(p.carry, 0u);
    // Frames 0 and 1 now hold frames 10 and 11; frames 2..9 the first lap.
    for (uint32_t f = 0; f < 10; ++f) {
        const uint64_t frame = f < 2 ? f + 10 : f;
        for (int16_t c = 0; c < 2; ++c) {
            EXPECT_EQ(buffer[f * 2 + c], SequenceValue(frame, 2, c)) << "frame " << f;
        }
    }

    // Several laps in one step land where a frame-by-frame clock would.
    EXPECT_EQ(CntSim_Advance(kId, 35), 35u);
    p = Read();
    // 12 + 35 = 47 frames leave the pointer at 7. Slot 6 holds the newest frame, 46, and slot 7
    // the oldest one still present, 37.
    EXPECT_EQ(p.writePointer, 7u);
    EXPECT_EQ(p.count, 47u);
    EXPECT_EQ(buffer[6 * 2], SequenceValue(46, 2, 0));
    EXPECT_EQ(buffer[7 * 2], SequenceValue(37, 2, 0));
}

// Counter input waves, frames 0..8, worked out by hand: 1.5 pulses per
// frame; a sweep of period 8 (rate 0, 1/4, 2/4, 3/4, 1, 3/4, ...); an
// up/down position with legs of 3 frames.
TEST_F(CounterSim, CounterInputWavesHoldTheirPulseCounts) {
    // The rate is given in units of 1/65536 pulse: 0x18000 / 0x10000 = 1.5. Frame 3 therefore
    // stands at 4.5 pulses, which the expected row holds as 4.
    CntSim_SetWave(kId, 0, BSIM_WAVE_PULSES, 0x18000);
    CntSim_SetWave(kId, 1, BSIM_WAVE_SWEEP, 8);
    CntSim_SetWave(kId, 2, BSIM_WAVE_UPDOWN, 3);
    std::vector<uint32_t> buffer(9 * 3, 0xFFFFFFFFu);
    StartWith(buffer, 3);
    ASSERT_EQ(CntSim_Advance(kId, 9), 9u);
    // Fractions are cut off. The sweep row is the area under its rate, adding the mean of two
    // neighbouring rates per frame: 0, 0.125, 0.5, 1.125, 2, 2.875, 3.5, 3.875, 4. The up/down row
    // turns at 3 and is back at 0 in frame 6.
    const uint32_t expected[3][9] = {{0, 1, 3, 4, 6, 7, 9, 10, 12},
                                     {0, 0, 0, 1, 2, 2, 3, 3, 4},
                                     {0, 1, 2, 3, 2, 1, 0, 1, 2}};
    for (int c = 0; c < 3; ++c)
        for (int f = 0; f < 9; ++f)
            EXPECT_EQ(buffer[f * 3 + c], expected[c][f]) << "channel " << c << " frame " << f;

    // Far into a run the pulse count still comes out exact (the product of
    // frame and rate would overflow 64 bits): frame 2^52 + 2 holds
    // 1.5 * 2^52 + 3, whose low 32 bits are 3.
    CntSim_SetWritePosition(kId, 0, 2, 1u << 20);
    // A carry of 2^20 stands for 2^20 * 2^32 = 2^52 frames, to which the count adds 2. Write
    // pointer 0 puts this frame's channel 0 into buffer[0].
    ASSERT_EQ(CntSim_Advance(kId, 1), 1u);
    EXPECT_EQ(buffer[0], 3u);
}

TEST_F(CounterSim, NothingIsWrittenUnlessSamplingWithABuffer) {
    EXPECT_EQ(CntSamplingStart(kId), BSIM_ERR_NO_BUFFER);
    EXPECT_EQ(CntSim_Advance(kId, 5), 0u);

    std::vector<uint32_t> buffer(8, 0);
    StartWith(buffer, 1);
    // Stopped before any advance, so the buffer is still all zero. Frame 0 would also write a 0,
    // but frames 1 to 4 would show as 1 to 4.
    ASSERT_EQ(CntSamplingStop(kId), 0);
    EXPECT_EQ(CntSim_Advance(kId, 5), 0u);
    EXPECT_EQ(Read().count, 0u);
    EXPECT_EQ(buffer, std::vector<uint32_t>(8, 0));
}

TEST_F(CounterSim, CountCarriesIntoCarryAt2To32) {
    std::vector<uint32_t> buffer(10, 0);
    StartWith(buffer, 1);
    // The write pointer is set independently of the count, so slot 3 receives frame 2^32 - 2 and
    // the wrap falls in the middle of the four frames below.
    CntSim_SetWritePosition(kId, 3, 0xFFFFFFFEu, 0);
    EXPECT_EQ(Read().count, 0xFFFFFFFEu);

    CntSim_Advance(kId, 4);
    const Position p = Read();
    EXPECT_EQ(p.writePointer, 7u);
    EXPECT_EQ(p.count, 2u);
    EXPECT_EQ(p.carry, 1u);
    // The joined 64-bit total includes the position set above: 2^32 - 2 + 4 = 2^32 + 2.
    EXPECT_EQ(CntSim_FramesWritten(kId), (uint64_t{1} << 32) + 2);
    // Frame values keep counting through the wrap of 32 bits.
    EXPECT_EQ(buffer[3], 0xFFFFFFFEu);
    EXPECT_EQ(buffer[4], 0xFFFFFFFFu);
    EXPECT_EQ(buffer[5], 0u);
    EXPECT_EQ(buffer[6], 1u);

    // The call that returns the count alone has to agree with the one that also returns the write
    // pointer.
    uint32_t count = 0, carry = 0;
    EXPECT_EQ(CntGetSamplingCount(kId, &count, &carry), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(carry, 1u);
}

TEST_F(CounterSim, BufferLimitAndArgumentsDecideWhichBuffersAreKept) {
    struct Case {
        int16_t channels;
        uint32_t frames;
        int16_t ring;
        uint32_t limit;
        int32_t result;
    };
    // The limit is in bytes at 4 bytes a value: 4 channels of 100 frames are 1600, and 101 frames
    // are 1616. The large case is 8 * 2^28 * 4 = 2^33 bytes, which would wrap to 0 in 32-bit
    // arithmetic and slip under the limit.
    const Case cases[] = {
        {4, 100, 1, 1600, 0},                      // exactly at the limit
        {4, 101, 1, 1600, BSIM_ERR_BUFFER_LIMIT},  // one frame over it
        {8, 0x10000000u, 1, 0, 0},                 // limit off: any size (8 GiB, never touched)
        {8, 0x10000000u, 1, 0xFFFFFFFFu, BSIM_ERR_BUFFER_LIMIT}, // beyond 32 bits of bytes
        {4, 100, 0, 0, BSIM_ERR_BAD_ARGUMENT},     // ring flag must be 1
        {0, 100, 1, 0, BSIM_ERR_BAD_ARGUMENT},
        {4, 0, 1, 0, BSIM_ERR_BAD_ARGUMENT},
    };
    // Far smaller than most cases claim. That works because sampling is not started here, so only
    // the pointer and the sizes are recorded.
    static uint32_t storage[16];
    for (const Case& c : cases) {
        // Without a reset, a buffer accepted by an earlier case could still be held when a later
        // case is refused, and the null check below would fail.
        CntSim_Reset();
        CntSim_SetBufferLimit(c.limit);
        EXPECT_EQ(CntSamplingSetBuffer(kId, storage, c.channels, c.frames, c.ring), c.result)
            << c.channels << " x " << c.frames;
        void* held = nullptr;
        uint32_t frames = 0;
        int16_t channels = 0;
        ASSERT_EQ(CntSim_GetBuffer(kId, &held, &frames, &channels), 0);
        EXPECT_EQ(held, c.result == 0 ? storage : nullptr);
        EXPECT_EQ(frames, c.result == 0 ? c.frames : 0u);
    }
}

TEST_F(CounterSim, ForcedResultForTheNextCallOrForEveryCall) {
    std::vector<uint32_t> buffer(8, 0);
    ASSERT_EQ(CntSamplingSetBuffer(kId, buffer.data(), 1, 8, 1), 0);

    // The last argument 0 limits the forced result to one call; with 1, as further down, it holds
    // for call after call until it is set anew.
    CntSim_ForceResult(BSIM_CntSamplingStart, 123, 0);
    EXPECT_EQ(CntSamplingStart(kId), 123);
    EXPECT_EQ(CntSim_IsSampling(kId), 0); // a forced call does nothing
    EXPECT_EQ(CntSamplingStart(kId), 0);
    EXPECT_EQ(CntSim_IsSampling(kId), 1);

    CntSim_ForceResult(BSIM_CntGetSamplingWritePointer, 55, 1);
    // Only the return codes are compared in this test, so the three outputs need no start values.
    uint32_t wp, count, carry;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(CntGetSamplingWritePointer(kId, &wp, &count, &carry), 55);
    }
    EXPECT_EQ(CntSamplingStop(kId), 0); // other operations are not affected
    CntSim_ForceResult(BSIM_CntGetSamplingWritePointer, 0, 1);
    EXPECT_EQ(CntGetSamplingWritePointer(kId, &wp, &count, &carry), 0);
}

TEST_F(CounterSim, CallLogRecordsArgumentsAndResults) {
    TestWindow window;
    std::vector<uint32_t> buffer(12, 0);
    // A forced result belongs to its operation, not to whichever call comes next: the two calls
    // before the stop still return 0.
    CntSim_ForceResult(BSIM_CntSamplingStop, 9, 0);
    ASSERT_EQ(CntSamplingSetBuffer(kId, buffer.data(), 3, 4, 1), 0);
    ASSERT_EQ(CntNotifyCountUp(kId, 2, 1, -5, window.hwnd()), 0);
    ASSERT_EQ(CntSamplingStop(kId), 9);

    // Forcing a result is not logged, so the three driver calls are the whole log. The stop
    // appears in it with the forced 9.
    ASSERT_EQ(CntSim_LogCount(), 3);
    BoardSimCall call;
    ASSERT_EQ(CntSim_LogGet(0, &call), 0);
    EXPECT_EQ(call.op, BSIM_CntSamplingSetBuffer);
    EXPECT_EQ(call.id, kId);
    EXPECT_EQ(call.buffer, buffer.data());
    // The length is logged in frames: 4, not the 12 values of the buffer.
    EXPECT_EQ(call.length, 4u);
    EXPECT_EQ(call.ring, 1);
    EXPECT_EQ(call.args[0], 3); // channels
    EXPECT_EQ(call.result, 0);

    ASSERT_EQ(CntSim_LogGet(1, &call), 0);
    EXPECT_EQ(call.op, BSIM_CntNotifyCountUp);
    EXPECT_EQ(call.args[0], 2);
    EXPECT_EQ(call.args[1], 1);
    EXPECT_EQ(call.args[2], -5);
    EXPECT_EQ(call.window, static_cast<void*>(window.hwnd()));

    ASSERT_EQ(CntSim_LogGet(2, &call), 0);
    EXPECT_EQ(call.op, BSIM_CntSamplingStop);
    EXPECT_EQ(call.result, 9);
    EXPECT_EQ(CntSim_LogGet(3, &call), -1);

    CntSim_LogClear();
    EXPECT_EQ(CntSim_LogCount(), 0);
}

TEST_F(CounterSim, AdvancePostsTheNotificationsItsFramesProduce) {
    TestWindow window;
    HWND hwnd = window.hwnd();
    std::vector<uint32_t> buffer(16, 0);
    // StartWith is not used here because the subscriptions go in between the buffer and the start,
    // so that the first frames already find them in place.
    ASSERT_EQ(CntSamplingSetBuffer(kId, buffer.data(), 1, 16, 1), 0);
    ASSERT_EQ(CntNotifyCountUp(kId, 3, 0, 10, hwnd), 0);
    ASSERT_EQ(CntNotifySamplingCount(kId, 4, hwnd), 0);
    ASSERT_EQ(CntNotifySamplingStop(kId, hwnd), 0);
    ASSERT_EQ(CntNotifyCarryBorrow(kId, hwnd), 0);
    ASSERT_EQ(CntSamplingStart(kId), 0);

    CntSim_Advance(kId, 9);
    std::vector<Notification> got = window.Pump();
    ASSERT_EQ(Only(got, 0x1140).size(), 1u);
    EXPECT_EQ(Only(got, 0x1103).size(), 0u); // count 9 has not reached 10
    std::vector<Notification> counts = Only(got, 0x1151);
    // Nine frames pass two multiples of 4, and each message carries its multiple rather than the
    // final count 9.
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].wParam, static_cast<uint64_t>(kId));
    EXPECT_EQ(counts[0].lParam, 4);
    EXPECT_EQ(counts[1].lParam, 8);

    // From 9 to 12 the count passes 10 and reaches 12. The count-up message reports its target 10,
    // not the count at the end of the step.
    CntSim_Advance(kId, 3);
    got = window.Pump();
    std::vector<Notification> up = Only(got, 0x1103);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].wParam, static_cast<uint64_t>(kId));
    EXPECT_EQ(up[0].lParam, 10);
    ASSERT_EQ(Only(got, 0x1151).size(), 1u);
    EXPECT_EQ(Only(got, 0x1151)[0].lParam, 12);

    CntSim_Advance(kId, 10); // count-up fires once only
    EXPECT_EQ(Only(window.Pump(), 0x1103).size(), 0u);

    // One frame short of 2^32, so the single frame below raises the carry from 0 to 1.
    CntSim_SetWritePosition(kId, 0, 0xFFFFFFFFu, 0);
    CntSim_Advance(kId, 1);
    got = window.Pump();
    std::vector<Notification> carry = Only(got, 0x1142);
    ASSERT_EQ(carry.size(), 1u);
    EXPECT_EQ(carry[0].lParam & 0xFFFF, 1);

    ASSERT_EQ(CntSim_RaiseError(kId, 2, 3), BSIM_ERR_NO_WINDOW); // not subscribed
    ASSERT_EQ(CntNotifyCounterError(kId, hwnd), 0);
    ASSERT_EQ(CntSim_RaiseError(kId, 2, 3), 0);
    ASSERT_EQ(CntSamplingStop(kId), 0);
    got = window.Pump();
    std::vector<Notification> error = Only(got, 0x1141);
    ASSERT_EQ(error.size(), 1u);
    // The id fills the low 16 bits and the first error argument the bits above: 7 | 2 << 16 =
    // 0x20007. The second argument arrives as lParam.
    EXPECT_EQ(error[0].wParam, static_cast<uint64_t>(kId) | (2u << 16));
    EXPECT_EQ(error[0].lParam, 3);
    std::vector<Notification> stop = Only(got, 0x1150);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].lParam, 0); // 2^32 frames: the low half is 0
}

TEST_F(CounterSim, LiveFramesArriveInOrderAndStopWithTheTransfer) {
    constexpr int16_t kChannels = 3;
    constexpr uint32_t kFrames = 1u << 20; // a lap takes seconds: a slow reader stays behind it
    std::vector<uint32_t> buffer(size_t{kFrames} * kChannels, 0);
    std::vector<uint32_t> second(size_t{kFrames} * kChannels, 0);
    std::vector<uint32_t> third(size_t{kFrames} * kChannels, 0);
    // The clock ends before the buffers go, also when an assertion returns early.
    struct LiveOff {
        // Locals are destroyed in reverse order, so this object has to be declared after the three
        // vectors.
        ~LiveOff() { CntSim_SetLive(kId, 0.0); }
    } liveOff;
    StartWith(buffer, kChannels);
    ASSERT_EQ(CntSim_SetLive(kId, 400000.0), 0);

    // checked counts frames since the start and last is the slot of the next frame to check, so
    // last stays equal to checked modulo kFrames.
    uint64_t checked = 0;
    uint32_t last = 0;
    const DWORD until = GetTickCount() + 300;
    while (GetTickCount() < until) {
        Sleep(2);
        const Position p = Read();
        const uint64_t total = static_cast<uint64_t>(p.carry) << 32 | p.count;
        // Once a whole lap is unread, the clock may overwrite frames that are still to be
        // compared, and a mismatch would then say nothing about their order.
        ASSERT_LT(total - checked, kFrames) << "reader fell a lap behind";
        for (; checked < total; ++checked) {
            for (int16_t c = 0; c < kChannels; ++c) {
                ASSERT_EQ(buffer[size_t{last} * kChannels + c],
                          SequenceValue(checked, kChannels, c))
                    << "frame " << checked;
            }
            last = last + 1 == kFrames ? 0 : last + 1;
        }
        // Both values come from the same Read: after the loop, last is that total modulo the ring
        // size, so pointer and count have to belong to one moment.
        ASSERT_EQ(p.writePointer, last);
    }
    // 300 ms at 400000 frames per second is about 120000 frames. The low bound leaves room for a
    // loaded machine while ruling out a clock that hardly ran.
    EXPECT_GT(checked, 10000u);

    // Stopped, then replaced: neither buffer is written any more.
    ASSERT_EQ(CntSamplingStop(kId), 0);
    // Copied only after the stop has returned; a frame written later would make the comparison
    // after the sleep fail.
    const std::vector<uint32_t> atStop = buffer;
    ASSERT_EQ(CntSamplingSetBuffer(kId, second.data(), kChannels, kFrames, 1), 0);
    Sleep(30);
    EXPECT_TRUE(buffer == atStop);
    EXPECT_EQ(Read().count, 0u);

    // The live rate is still set, so starting again is enough to make frames arrive.
    ASSERT_EQ(CntSamplingStart(kId), 0);
    Sleep(30);
    // This time the buffer is replaced without a stop. The copy of the old one is taken after the
    // call returns, so it already holds the last frame that buffer may receive.
    ASSERT_EQ(CntSamplingSetBuffer(kId, third.data(), kChannels, kFrames, 1), 0);
    const std::vector<uint32_t> atReplace = second;
    EXPECT_EQ(atReplace[kChannels], SequenceValue(1, kChannels, 0)); // written before
    Sleep(30);
    EXPECT_TRUE(second == atReplace);
    ASSERT_EQ(CntSim_SetLive(kId, 0.0), 0);
    EXPECT_GT(CntSim_FramesWritten(kId), 0u);
    // Sampling goes on in the new buffer and numbers its frames from 0 again. Frame 1 is checked
    // because its value 3 differs from the initial fill, which frame 0's value would not.
    EXPECT_EQ(third[kChannels], SequenceValue(1, kChannels, 0));
}

// At this rate each clock step (1 ms or more, longer on a loaded machine)
// passes well over 16 multiples of n, as a clock catching up after a stall
// does: every multiple still gets its notification.
TEST_F(CounterSim, LiveClockPostsEveryMultipleItPasses) {
    constexpr uint32_t kFrames = 1u << 16;
    constexpr int32_t kEvery = 50;
    std::vector<uint32_t> buffer(kFrames, 0);
    struct LiveOff {
        ~LiveOff() { CntSim_SetLive(kId, 0.0); }
    } liveOff;
    TestWindow window;
    // Subscribed before the start, so the first multiple, 50, cannot pass unnoticed.
    ASSERT_EQ(CntNotifySamplingCount(kId, kEvery, window.hwnd()), 0);
    StartWith(buffer, 1);
    // 2e6 frames per second are 2000 per millisecond, which is 40 multiples of 50 in the shortest
    // step.
    ASSERT_EQ(CntSim_SetLive(kId, 2e6), 0);
    std::vector<Notification> counts;
    Position p{};
    while ((p = Read()).count < 20000u) {
        Sleep(5);
        const std::vector<Notification> got = Only(window.Pump(), 0x1151);
        counts.insert(counts.end(), got.begin(), got.end());
    }
    // The order matters: after the stop the count no longer moves, so the count read next and the
    // messages pumped after it describe the same end point.
    ASSERT_EQ(CntSamplingStop(kId), 0);
    ASSERT_EQ(CntSim_SetLive(kId, 0.0), 0);
    const uint32_t stoppedAt = Read().count;
    const std::vector<Notification> rest = Only(window.Pump(), 0x1151);
    counts.insert(counts.end(), rest.begin(), rest.end());
    // The division drops the unfinished interval: a stop at 20049 frames gives 400 messages.
    ASSERT_EQ(counts.size(), stoppedAt / kEvery);
    for (size_t i = 0; i < counts.size(); ++i) {
        // Message i has to carry (i + 1) * 50, which rules out gaps, repeats and swapped messages
        // that the number of messages alone would not show.
        ASSERT_EQ(counts[i].lParam, static_cast<int64_t>((i + 1) * kEvery)) << "message " << i;
    }
}

} // namespace
