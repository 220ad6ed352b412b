#include "dio_board.h"

#include "boardsim.h"
#include "core/sim_post.h"
#include "core/sim_quirks.h"

namespace bsim {

namespace {

// Values one clock step moves under the board lock.
constexpr uint64_t kChunkValues = 1u << 18;

void Ended(DioBoard& b, int16_t direction, DioDirection& d) {
    d.running = false;
    d.ended = true;
    const bool asStop = direction == kDioIn || QuirkOn(BSIM_QUIRK_OUTPUT_END_AS_STOP);
    Post(b.s.transferWindow, kDioMsgTransfer, NotifyWParam(b.id, 0),
         asStop ? kDioInStopped : kDioOutEnded);
}

void InputStopped(DioBoard& b, DioDirection& d) {
    d.running = false;
    d.stopOwed = false;
    Post(b.s.transferWindow, kDioMsgTransfer, NotifyWParam(b.id, 0), kDioInStopped);
}

// Values left before the ring-0 end or the stop number, or UINT64_MAX.
uint64_t ValuesLeft(const DioDirection& d, int16_t direction, uint32_t at) {
    uint64_t left = UINT64_MAX;
    if (d.ring == 0) {
        const bool early = direction == kDioOut && QuirkOn(BSIM_QUIRK_COPY_ENDS_EARLY) &&
                           d.length - at > 0;
        left = d.length - at - (early ? 1 : 0);
    }
    if (d.stopTrigger == kDioStopAtNumber && d.stopNumber != 0) {
        const uint64_t toStop = d.count >= d.stopNumber ? 0 : d.stopNumber - d.count;
        left = toStop < left ? toStop : left;
    }
    return left;
}

} // namespace

DioDirection* DioDir(DioBoard& b, int16_t direction) {
    if (direction == kDioIn) {
        return &b.s.in;
    }
    if (direction == kDioOut) {
        return &b.s.out;
    }
    return nullptr;
}

int32_t DioSetBuffer(DioBoard& b, int16_t direction, uint32_t* buffer, uint32_t length,
                     int16_t ring, uint32_t limitBytes) {
    DioDirection* d = DioDir(b, direction);
    if (d == nullptr) {
        return BSIM_ERR_BAD_DIRECTION;
    }
    if (buffer == nullptr || length == 0 || (ring != 0 && ring != 1)) {
        return BSIM_ERR_BAD_ARGUMENT;
    }
    // A limit of 0 means none. The product is taken in 64 bits because four bytes a value overflow
    // 32 bits from 2^30 values on.
    if (limitBytes != 0 && static_cast<uint64_t>(length) * 4u > limitBytes) {
        return BSIM_ERR_BUFFER_LIMIT;
    }
    d->buffer = buffer;
    d->length = length;
    d->ring = ring;
    d->writePointer = 0;
    d->count = 0;
    d->ended = false;
    d->pace.firstLap = direction == kDioIn;
    return 0;
}

int32_t DioStart(DioBoard& b, int16_t direction) {
    DioDirection* d = DioDir(b, direction);
    if (d == nullptr) {
        return BSIM_ERR_BAD_DIRECTION;
    }
    if (d->buffer == nullptr) {
        return BSIM_ERR_NO_BUFFER;
    }
    d->stopOwed = false; // a start cancels a late stop still owed
    if (d->running) {
        return 0;
    }
    if (d->ended) {
        d->ended = false;
        d->writePointer = 0;
        d->count = 0;
    }
    d->running = true;
    PaceRestart(d->pace);
    return 0;
}

int32_t DioStop(DioBoard& b, int16_t direction) {
    DioDirection* d = DioDir(b, direction);
    if (d == nullptr) {
        return BSIM_ERR_BAD_DIRECTION;
    }
    if (d->running && direction == kDioIn && QuirkOn(BSIM_QUIRK_INPUT_LATE_STOP)) {
        // Answered now, in effect only once the values owed are written; a
        // live board writes on for at least 150 ms.
        if (!d->stopOwed) {
            const double live = d->rate * 0.15;
            d->stopOwed = true;
            d->stopAt = d->count + (live > BSIM_QUIRK_LATE_FRAMES ? static_cast<uint64_t>(live)
                                                                  : BSIM_QUIRK_LATE_FRAMES);
        }
    } else if (d->running) {
        d->running = false;
        if (direction == kDioIn) {
            InputStopped(b, *d);
        }
    }
    return 0;
}

uint32_t DioReportedPointer(const DioDirection& d, int16_t direction) {
    if (direction != kDioIn || !QuirkOn(BSIM_QUIRK_INPUT_POINTER_LAGS) || d.length == 0) {
        return d.writePointer;
    }
    const uint64_t lag = d.count < BSIM_QUIRK_LAG_FRAMES ? d.count : BSIM_QUIRK_LAG_FRAMES;
    return static_cast<uint32_t>((d.writePointer % d.length + d.length - lag % d.length) % d.length);
}

uint64_t DioTransfer(DioBoard& b, int16_t direction, uint64_t values) {
    DioDirection* d = DioDir(b, direction);
    if (d == nullptr || !d->running || d->buffer == nullptr || d->length == 0) {
        return 0;
    }
    if (d->stopOwed) {
        const uint64_t owed = d->stopAt > d->count ? d->stopAt - d->count : 0;
        values = values < owed ? values : owed;
        if (values == 0) {
            InputStopped(b, *d);
            return 0;
        }
    }
    uint32_t at = d->writePointer % d->length;
    const uint64_t left = ValuesLeft(*d, direction, at);
    const bool ends = values >= left;
    const uint64_t n = ends ? left : values;
    const uint64_t before = d->count;
    const uint64_t laps = (static_cast<uint64_t>(at) + n) / d->length;

    if (direction == kDioIn) {
        uint64_t todo = n;
        // More than one lap: the earlier values would be overwritten anyway.
        if (todo > d->length) {
            const uint64_t skip = todo - d->length;
            d->count += skip;
            at = static_cast<uint32_t>((at + skip % d->length) % d->length);
            todo = d->length;
        }
        while (todo > 0) {
            const uint32_t run =
                static_cast<uint32_t>(todo < d->length - at ? todo : d->length - at);
            FillDioValues(d->buffer + at, d->count, run, b.s.wave);
            d->count += run;
            todo -= run;
            at = at + run == d->length ? 0 : at + run;
        }
    } else {
        d->count += n;
        at = static_cast<uint32_t>((at + n % d->length) % d->length);
    }
    d->writePointer = at;

    if (direction == kDioIn && d->ring == 1 && b.s.transferWindow != nullptr) {
        const uint64_t posts = laps < kMaxPostsPerStep ? laps : kMaxPostsPerStep;
        for (uint64_t i = 0; i < posts; ++i) {
            Post(b.s.transferWindow, kDioMsgTransfer, NotifyWParam(b.id, 0), kDioWrapped);
        }
    }
    const bool shifted = direction == kDioIn && QuirkOn(BSIM_QUIRK_SHIFTED_INPUT_NOTIFY);
    PostMultiples(d->countWindow, kDioMsgCount,
                  NotifyWParam(b.id, static_cast<uint32_t>(direction)), before, d->count,
                  d->countEvery, shifted ? -1 : 0);
    if (ends) {
        Ended(b, direction, *d);
    } else if (d->stopOwed && d->count >= d->stopAt) {
        InputStopped(b, *d);
    }
    return n;
}

HWND DioWindowFor(const DioBoard& b, uint32_t message, WPARAM wParam, LPARAM) {
    static constexpr WindowRoute<DioState> kRoutes[] = {
        {kDioMsgEdge, &DioState::edgeWindow},
        {kDioMsgTrigger, &DioState::edgeWindow},
        {kDioMsgTransfer, &DioState::transferWindow},
    };
    if (message == kDioMsgCount) {
        // Each direction has its own count subscription; wparam names it.
        const uint32_t direction = (static_cast<uint32_t>(wParam) >> 16) & 0xFFFFu;
        return direction == static_cast<uint32_t>(kDioOut) ? b.s.out.countWindow
                                                            : b.s.in.countWindow;
    }
    return RoutedWindow(kRoutes, b.s, message);
}

bool DioLiveStep(DioBoard& b, uint64_t now) {
    bool more = false;
    const int16_t directions[2] = {kDioIn, kDioOut};
    for (int16_t direction : directions) {
        DioDirection& d = *DioDir(b, direction);
        if (!d.running || d.buffer == nullptr || d.rate <= 0.0) {
            PaceRebase(d.pace, now);
            continue;
        }
        const uint64_t due = PaceDue(d.pace, now, d.rate);
        // Bounds the work of one step: with 600000 values due, at most 262144 move now and the
        // true result asks for another step.
        const uint64_t n = StepWithinPosts(due < kChunkValues ? due : kChunkValues, d.countEvery);
        DioTransfer(b, direction, n);
        PaceWrote(d.pace, n, due, now);
        if (d.count >= d.length) {
            d.pace.firstLap = false;
        }
        more = more || due > n;
    }
    return more;
}

} // namespace bsim
