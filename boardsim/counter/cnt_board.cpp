/*
 * Turns frame counts into buffer contents and window messages for one counter board. The set-up
 * functions store the buffer, windows and targets in `CntState`, and CntWrite later acts on them:
 * it fills the buffer, moves the running count and posts what that count has reached. Both the
 * clock thread, through CntLiveStep, and CntSim_Advance go through CntWrite, so stepping by hand
 * and running live follow the same rules. A buffer must be set before a start is accepted. Quirks
 * are looked up at the moment they matter, so a change applies from the next call on.
 */
#include "cnt_board.h"

#include "boardsim.h"
#include "core/sim_post.h"
#include "core/sim_quirks.h"

namespace bsim {

namespace {

// Values one clock step writes under the board lock, so the lock is never
// held for long while the poller and host threads wait for it.
constexpr uint64_t kChunkValues = 1u << 18;

// Clears both flags before posting, so a stop still owed cannot end the same run twice. The
// message carries the low 32 bits of the count: 1000 frames give 1000, or 999 under the last-frame
// quirk. A count of 0 is left at 0, as subtracting would wrap.
void Stopped(CntBoard& b) {
    b.s.sampling = false;
    b.s.stopOwed = false;
    const uint64_t lastFrame = QuirkOn(BSIM_QUIRK_STOP_NOTIFY_LAST_FRAME) && b.s.written > 0 ? 1 : 0;
    Post(b.s.stopWindow, kCntMsgStopped, NotifyWParam(b.id, 0),
         static_cast<LPARAM>(static_cast<uint32_t>(b.s.written - lastFrame)));
}

// `at` picks the place and `first` picks the values, so the two may differ after a wrap or a set
// position. The caller keeps `at + count` within `frames`. With 4 channels, frame 10 begins at
// value 40.
void FillRun(CntBoard& b, uint32_t at, uint64_t first, uint32_t count) {
    const size_t offset = static_cast<size_t>(at) * static_cast<size_t>(b.s.channels);
    FillCounterFrames(b.s.buffer + offset, first, count, b.s.channels, b.s.waves, kCntWaveSlots);
}

// Posts for the counts after `before` up to and including `after`.
void PostProduced(CntBoard& b, uint64_t before, uint64_t after) {
    CntState& s = b.s;
    for (int32_t ch = 0; ch < kCntNotifyChannels; ++ch) {
        CountUpSubscription& sub = s.countUp[ch];
        const uint64_t early = QuirkOn(BSIM_QUIRK_COUNT_UP_EARLY) && sub.target > 1 ? 1 : 0;
        const uint64_t target = sub.target - early;
        if (sub.armed && after >= target) {
            // A target inside the step is reported exactly: target 500 in a step from 400 to 600
            // gives 500. A target passed before the step, say 100, gives 401, the first frame
            // written since. Disarming makes the subscription fire once until it is subscribed
            // again.
            const uint64_t reached = target > before ? target : before + 1;
            sub.armed = false;
            Post(sub.window, kCntMsgCountUp + static_cast<uint32_t>(ch), NotifyWParam(b.id, 0),
                 static_cast<LPARAM>(static_cast<uint32_t>(reached)));
        }
    }
    PostMultiples(s.countWindow, kCntMsgCount, NotifyWParam(b.id, 0), before, after, s.countEvery,
                  QuirkOn(BSIM_QUIRK_SHIFTED_COUNT_NOTIFY) ? -1 : 0);
    // The upper half is the carry, so a step from 0xFFFFFFFF to 0x100000000 posts one message.
    if ((after >> 32) != (before >> 32)) {
        Post(s.carryBorrowWindow, kCntMsgCarryBorrow, NotifyWParam(b.id, 0),
             CntCarryBorrowKind(kCntKindCarry));
    }
}

} // namespace

int16_t CntCarryBorrowKind(int16_t kind) {
    if (!QuirkOn(BSIM_QUIRK_CARRY_BORROW_SWAPPED)) {
        return kind;
    }
    return kind == kCntKindCarry ? int16_t{kCntKindBorrow}
           : kind == kCntKindBorrow ? int16_t{kCntKindCarry}
                                    : kind;
}

// All checks come before the first assignment, so a refused call leaves the earlier buffer in use.
// The pointer is kept and written through later, so the memory has to outlive the sampling.
int32_t CntSetBuffer(CntBoard& b, uint32_t* buffer, int16_t channels, uint32_t frames,
                     int16_t ring, uint32_t limitBytes) {
    if (buffer == nullptr || channels <= 0 || frames == 0 || ring != 1) {
        return BSIM_ERR_BAD_ARGUMENT;
    }
    // Computed in 64 bits: 2^30 frames of one channel are 4 GiB, which would wrap to 0 in 32 bits
    // and pass the limit.
    const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * 4u;
    if (limitBytes != 0 && bytes > limitBytes) {
        return BSIM_ERR_BUFFER_LIMIT;
    }
    b.s.buffer = buffer;
    b.s.channels = channels;
    b.s.frames = frames;
    // A kept pointer is folded into the new buffer: 700 becomes 188 with 512 frames.
    b.s.writePointer = QuirkOn(BSIM_QUIRK_POINTER_KEPT) ? b.s.writePointer % frames : 0;
    b.s.written = 0;
    b.s.pace.firstLap = true;
    return 0;
}

// A start while already sampling changes neither count nor pace and posts nothing. After a stop,
// the count goes on from where it was unless the restart quirk is on.
int32_t CntStart(CntBoard& b) {
    if (b.s.buffer == nullptr) {
        return BSIM_ERR_NO_BUFFER;
    }
    b.s.stopOwed = false; // a start cancels a late stop still owed
    if (!b.s.sampling) {
        if (QuirkOn(BSIM_QUIRK_COUNT_RESTARTS)) {
            b.s.written = 0;
        }
        b.s.sampling = true;
        PaceRestart(b.s.pace);
        Post(b.s.stopWindow, kCntMsgStarted, NotifyWParam(b.id, 0), 0);
    }
    return 0;
}

// Answers 0 on an idle board too. A second stop while one is owed does not move `stopAt` further
// away.
int32_t CntStop(CntBoard& b) {
    if (b.s.sampling && !b.s.stopOwed) {
        if (QuirkOn(BSIM_QUIRK_LATE_STOP)) {
            // Answered now, in effect only once the frames owed are written.
            b.s.stopOwed = true;
            // A live board writes on for at least 150 ms, so the frames come
            // well after the answer at any rate.
            const double live = b.s.rate * 0.15;
            // At 10000 frames per second `live` is 1500, used if it exceeds the fixed number of
            // late frames. At rate 0 the fixed number applies.
            const uint64_t owed = live > BSIM_QUIRK_LATE_FRAMES ? static_cast<uint64_t>(live)
                                                                : BSIM_QUIRK_LATE_FRAMES;
            b.s.stopAt = b.s.written + owed;
        } else {
            Stopped(b);
        }
    }
    return 0;
}

uint32_t CntReportedPointer(const CntBoard& b) {
    const CntState& s = b.s;
    if (!QuirkOn(BSIM_QUIRK_POINTER_LAGS_COUNT) || s.frames == 0) {
        return s.writePointer;
    }
    const uint64_t lag = s.written < BSIM_QUIRK_LAG_FRAMES ? s.written : BSIM_QUIRK_LAG_FRAMES;
    // Steps back around the ring: pointer 5 with a lag of 10 in 100 frames gives 95. The first
    // modulo is needed because the stored pointer may lie beyond the buffer.
    return static_cast<uint32_t>((s.writePointer % s.frames + s.frames - lag % s.frames) % s.frames);
}

// Returns how far the count moved, including frames skipped over, which is less than asked when an
// owed stop cuts the write short.
uint64_t CntWrite(CntBoard& b, uint64_t frames) {
    CntState& s = b.s;
    if (s.stopOwed) {
        // With 120 frames owed, a request for 300 writes 120. The difference is tested first
        // because CntSetPosition can put the count beyond `stopAt`.
        const uint64_t owed = s.stopAt > s.written ? s.stopAt - s.written : 0;
        frames = frames < owed ? frames : owed;
        if (frames == 0) {
            Stopped(b);
            return 0;
        }
    }
    if (!s.sampling || s.buffer == nullptr || s.frames == 0 || frames == 0) {
        return 0;
    }
    const uint64_t before = s.written;
    uint32_t at = s.writePointer % s.frames;
    uint64_t left = frames;
    // More than one lap: the earlier frames would be overwritten anyway, so
    // only the count moves past them.
    if (left > s.frames) {
        // With 100 frames, position 90 and 250 to write, 150 are skipped and writing begins at 40.
        // The loop then fills 40 to 99 and 0 to 39, ending at 40, where all 250 would have ended.
        const uint64_t skip = left - s.frames;
        s.written += skip;
        at = static_cast<uint32_t>((at + skip % s.frames) % s.frames);
        left = s.frames;
    }
    while (left > 0) {
        const uint32_t run = static_cast<uint32_t>(left < s.frames - at ? left : s.frames - at);
        // Must come before the count moves, since `written` is the index of the run's first frame.
        FillRun(b, at, s.written, run);
        s.written += run;
        left -= run;
        at = at + run == s.frames ? 0 : at + run;
    }
    s.writePointer = at;
    // Posted after the fill, so a window reacting to the message finds the frames in place.
    // `before` predates the skip, so targets inside skipped laps still fire, and these messages
    // precede the stop message.
    PostProduced(b, before, s.written);
    if (s.stopOwed && s.written >= s.stopAt) {
        Stopped(b);
    }
    return frames;
}

// Takes both values unchecked and posts nothing. Later frames take their values from the new
// count.
void CntSetPosition(CntBoard& b, uint32_t writePointer, uint64_t written) {
    b.s.writePointer = writePointer;
    b.s.written = written;
}

int32_t CntSubscribeCountUp(CntBoard& b, int16_t channel, int16_t registerNumber, int32_t value,
                            HWND window) {
    if (channel < 0 || channel >= kCntNotifyChannels) {
        return BSIM_ERR_BAD_ARGUMENT;
    }
    CountUpSubscription& sub = b.s.countUp[channel];
    sub.window = window;
    sub.registerNumber = registerNumber;
    // A negative value becomes a large target: -1 waits for frame 4294967295.
    sub.target = static_cast<uint32_t>(value);
    sub.armed = window != nullptr;
    return 0;
}

int32_t CntSubscribeSamplingCount(CntBoard& b, int32_t every, HWND window) {
    const bool on = window != nullptr && every > 0;
    b.s.countWindow = on ? window : nullptr;
    b.s.countEvery = on ? static_cast<uint32_t>(every) : 0;
    return 0;
}

int32_t CntSubscribeTimer(CntBoard& b, int32_t periodMs, HWND window) {
    const bool on = window != nullptr && periodMs > 0;
    b.s.timerWindow = on ? window : nullptr;
    const uint64_t unitMs = QuirkOn(BSIM_QUIRK_TIMER_IN_TENS) ? 10u : 1u;
    const uint64_t ms = on ? static_cast<uint64_t>(periodMs) * unitMs : 0;
    // Under the tens quirk 500000000 becomes 5000000000 ms, which does not fit and is held at the
    // 32-bit maximum.
    b.s.timerPeriodMs = static_cast<uint32_t>(ms < 0xFFFFFFFFu ? ms : 0xFFFFFFFFu);
    // Zero makes the next CntLiveStep schedule the first tick a whole period ahead, also when a
    // running timer is replaced.
    b.s.timerNextTicks = 0;
    b.s.timerTicks = 0;
    return 0;
}

HWND CntWindowFor(const CntBoard& b, uint32_t message, WPARAM, LPARAM lParam) {
    static constexpr WindowRoute<CntState> kRoutes[] = {
        {kCntMsgStarted, &CntState::stopWindow},
        {kCntMsgStopped, &CntState::stopWindow},
        {kCntMsgError, &CntState::errorWindow},
        {kCntMsgCount, &CntState::countWindow},
    };
    if (message >= kCntMsgCountUp && message < kCntMsgCountUp + kCntNotifyChannels) {
        return b.s.countUp[message - kCntMsgCountUp].window;
    }
    if (message == kCntMsgCarryBorrow) {
        // Timer ticks come as carry/borrow notifications of kind 3.
        return (lParam & 0xFFFF) == kCntKindTimer ? b.s.timerWindow : b.s.carryBorrowWindow;
    }
    return RoutedWindow(kRoutes, b.s, message);
}

// Sampling with 1500 frames written into a 1000-frame buffer gives 7. Bit 0x4 follows the count,
// so a set position can raise it and a new buffer clears it.
int32_t CntStatus(const CntBoard& b) {
    int32_t status = 0;
    if (b.s.sampling) {
        status |= 0x1;
    }
    if (b.s.buffer != nullptr) {
        status |= 0x2;
        if (b.s.written >= b.s.frames) {
            status |= 0x4;
        }
    }
    return status;
}

// The timer part runs whether or not the board is sampling, so ticks need a running clock but no
// buffer.
bool CntLiveStep(CntBoard& b, uint64_t now) {
    CntState& s = b.s;
    bool more = false;
    if (!s.sampling || s.buffer == nullptr || s.rate <= 0.0) {
        PaceRebase(s.pace, now);
    } else {
        const uint64_t due = PaceDue(s.pace, now, s.rate);
        // 8 channels give chunks of 32768 frames. The division is sound because a non-null buffer
        // implies CntSetBuffer accepted a channel count above 0.
        uint64_t chunk = kChunkValues / static_cast<uint64_t>(s.channels);
        if (chunk == 0) {
            chunk = 1;
        }
        const uint64_t n = StepWithinPosts(due < chunk ? due : chunk, s.countEvery);
        CntWrite(b, n);
        PaceWrote(s.pace, n, due, now);
        if (s.written >= s.frames) {
            s.pace.firstLap = false;
        }
        // With 100000 frames due and 32768 written this is true, and ClockMain steps again without
        // its 1 ms sleep.
        more = due > n;
    }
    if (s.timerWindow != nullptr && s.timerPeriodMs > 0) {
        const uint64_t period = TicksPerSecond() * s.timerPeriodMs / 1000u;
        if (s.timerNextTicks == 0) {
            s.timerNextTicks = now + period;
        } else if (now >= s.timerNextTicks) {
            ++s.timerTicks;
            // The kind sits in the low 16 bits and the tick number in the high 16, which wraps to
            // 0 at tick 65536.
            Post(s.timerWindow, kCntMsgCarryBorrow, NotifyWParam(b.id, 0),
                 static_cast<LPARAM>(kCntKindTimer | ((s.timerTicks & 0xFFFFu) << 16)));
            // Counting from the planned time avoids drift. With period 100 and a tick planned at
            // 1000, a step at 1030 plans 1100, while a step at 1250 plans 1350.
            s.timerNextTicks += period;
            if (s.timerNextTicks <= now) {
                s.timerNextTicks = now + period; // fell behind: no burst of ticks
            }
        }
    }
    return more;
}

} // namespace bsim
