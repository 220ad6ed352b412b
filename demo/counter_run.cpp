#include "counter_run.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "boardsim.h"
#include "tool_output.h"
#include "host.h"
#include "velkaron.h"

namespace demo {

namespace {

constexpr int32_t kQueueCountUp0 = VELKARON_QUEUE_COUNTER(0);
constexpr int32_t kQueueTimer = VELKARON_QUEUE_1142(0, 3);
constexpr int32_t kQueueStop = VELKARON_QUEUE_1150;
constexpr int32_t kQueueCount = VELKARON_QUEUE_1151;
constexpr int16_t kTimerMs = kCounterTimerMs;
constexpr uint32_t kKeptFramesTarget = 4000;  // points of the plot, about

struct CounterEvents {
    int16_t id;
    CounterRun& run;
    uint64_t samplingCountEvents = 0;
    uint64_t nextSamplingCountFrame = 0;  // lparam expected of the next 0x1151
    bool samplingCountInOrder = true;
    int countUpEvents = 0;
    uint32_t countUpFrame = 0;
    int stopEvents = 0;
    uint32_t stopFrames = 0;
    int timerEvents = 0;
    bool ok = true;

    int32_t Taken() const {
        return static_cast<int32_t>(samplingCountEvents) + countUpEvents + stopEvents + timerEvents;
    }

    // Takes every waiting event of the four queues, oldest first.
    void Drain(uint64_t framesReadSoFar) {
        VelkaronEventRecord records[64];
        const int32_t queues[] = {kQueueCount, kQueueCountUp0, kQueueTimer, kQueueStop};
        for (int32_t queue : queues) {
            for (;;) {
                int32_t taken = 0;
                if (!Check("Velkaron_GetMsg", Velkaron_GetMsg(id, queue, 64, &taken, records))) {
                    ok = false;
                    return;
                }
                for (int32_t i = 0; i < taken; ++i) Take(queue, records[i], framesReadSoFar);
                if (taken < 64) break;
            }
        }
    }

    void Take(int32_t queue, const VelkaronEventRecord& r, uint64_t framesReadSoFar) {
        if (queue == kQueueCount) {
            ++samplingCountEvents;
            nextSamplingCountFrame += run.samplingCountEvery;
            if (r.lParam != static_cast<uint32_t>(nextSamplingCountFrame)) samplingCountInOrder = false;
            run.marks.push_back({MarkKind::SamplingCount, r.lParam});
        } else if (queue == kQueueCountUp0) {
            ++countUpEvents;
            countUpFrame = r.lParam;
            run.marks.push_back({MarkKind::CountUp, r.lParam});
        } else if (queue == kQueueTimer) {
            ++timerEvents;
            run.marks.push_back({MarkKind::Timer, framesReadSoFar});
        } else if (queue == kQueueStop) {
            ++stopEvents;
            stopFrames = r.lParam;
            run.marks.push_back({MarkKind::SamplingStop, r.lParam});
        }
    }
};

struct Reader {
    int16_t id;
    int channels;
    std::vector<int32_t> buffer;
    uint32_t bufferFrames;

    // Reads until the ring has no more unread frames; passes every batch
    // to `use`. Returns false when a read failed.
    template <typename Use>
    bool ReadAll(Use&& use) {
        for (;;) {
            uint32_t count = bufferFrames;
            const int32_t rc = Velkaron_GetSamplingData(id, &count, buffer.data(), Velkaron_ReadUpTo);
            if (rc == Velkaron_ErrOverflowed) {
                Check("Velkaron_GetSamplingData (the ring filled up: reads fell behind)", rc);
                return false;
            }
            if (!Check("Velkaron_GetSamplingData", rc)) return false;
            if (count) use(buffer.data(), count);
            if (count < bufferFrames) return true;
        }
    }
};

// The inputs the simulated counter board sees on each channel: a pulse train
// at a steady rate, a pulse train whose rate sweeps up and down, and an
// up/down encoder position; channels 3 to 7 repeat them at other rates.
// Channel 0 counts more than one pulse a frame, so its count names the frame.
FrameModel CounterInputs(int channels, uint32_t rate) {
    FrameModel m;
    m.channels = channels;
    for (int c = 0; c < channels; ++c) {
        const uint32_t k = static_cast<uint32_t>(c / 3);  // 0 or 1 or 2
        switch (c % 3) {
        case 0:  // 1.25, 1.75, 2.25 pulses per frame
            m.wave[c] = BSIM_WAVE_PULSES;
            m.param[c] = 0x14000u + k * 0x8000u;
            break;
        case 1:  // a sweep every 1 s (2 s, ...): 0 up to `rate` pulses/s and back
            m.wave[c] = BSIM_WAVE_SWEEP;
            m.param[c] = std::max<uint32_t>(2, rate * (k + 1)) & ~1u;
            break;
        default:  // up for 0.25 s (0.5 s), then down as long
            m.wave[c] = BSIM_WAVE_UPDOWN;
            m.param[c] = std::max<uint32_t>(1, rate / 4 * (k + 1));
            break;
        }
    }
    return m;
}

void ApplyInputs(int16_t id, const FrameModel& m) {
    for (int c = 0; c < m.channels; ++c)
        CntSim_SetWave(id, static_cast<int16_t>(c), m.wave[c], m.param[c]);
}

void TallyQueue(int16_t id, int32_t queue, uint32_t message, const char* meaning, int32_t taken,
                std::vector<QueueTally>& out) {
    QueueTally t;
    t.queue = queue;
    t.message = message;
    t.meaning = meaning;
    t.taken = taken;
    VelkaronEventRecord newest = {};
    Check("Velkaron_GetMsgCount", Velkaron_GetMsgCount(id, queue, &t.total, &newest));
    out.push_back(t);
}

} // namespace

bool RunCounterStream(int16_t id, const Options& options, DataFiles& files, CounterRun& run) {
    const int ch = options.channels;
    run.channels = ch;
    run.rate = options.rate;
    run.checker.model = CounterInputs(ch, options.rate);
    ApplyInputs(id, run.checker.model);
    run.samplingCountEvery = std::max<uint32_t>(1, options.rate / 10);
    const double expectedFrames = static_cast<double>(options.rate) * options.seconds;
    run.stride = std::max<uint32_t>(1, static_cast<uint32_t>(expectedFrames / kKeptFramesTarget + 1.0));
    if (expectedFrames <= kKeptFramesTarget) run.stride = 1;
    run.kept.reserve(static_cast<size_t>(expectedFrames / run.stride + 1024) * ch);

    // One second of frames, at least 64 Ki and at most 16 Mi values.
    const uint32_t ringFrames = std::min<uint32_t>(std::max<uint32_t>(options.rate, 65536u / ch),
                                                   (16u << 20) / ch);
    const uint32_t ringValues = ringFrames * static_cast<uint32_t>(ch);
    run.ringCapacity = static_cast<int32_t>(ringFrames);

    // Count-up takes a 16-bit frame count: the middle of the run, or the
    // largest it can name.
    const int16_t countUpAt =
        static_cast<int16_t>(std::min(32767.0, std::max(1.0, expectedFrames / 2)));

    bool ok = Check("Velkaron_CntNotifySamplingCount",
                    Velkaron_CntNotifySamplingCount(id, static_cast<long>(run.samplingCountEvery)));
    ok = Check("Velkaron_CntNotifySamplingStop", Velkaron_CntNotifySamplingStop(id)) && ok;
    ok = Check("Velkaron_CntNotifyCountUp", Velkaron_CntNotifyCountUp(id, 0, 0, countUpAt)) && ok;
    ok = Check("Velkaron_CntNotifyTimer", Velkaron_CntNotifyTimer(id, kTimerMs)) && ok;
    if (!ok) return false;

    if (!Check("Velkaron_SamplingInit",
               Velkaron_SamplingInit(id, static_cast<int16_t>(ch), ringValues, Velkaron_StopWhenFull)))
        return false;
    if (!Check("CntSim_SetLive", CntSim_SetLive(id, static_cast<double>(options.rate)))) {
        Velkaron_SamplingTerm(id);
        return false;
    }

    Reader reader{id, ch, {}, 0};
    reader.bufferFrames = std::min<uint32_t>(ringFrames, std::max<uint32_t>(4096, options.rate / 10));
    reader.buffer.resize(static_cast<size_t>(reader.bufferFrames) * ch);
    CounterEvents events{id, run};

    auto use = [&](const int32_t* values, uint32_t count) {
        run.checker.Check(values, count);
        files.Append(values, count);
        // Keeps every stride-th frame by its position in the stream.
        const uint64_t first = run.framesRead;
        uint64_t f = (first + run.stride - 1) / run.stride * run.stride;
        for (; f < first + count; f += run.stride) {
            const int32_t* frame = values + static_cast<size_t>(f - first) * ch;
            run.kept.insert(run.kept.end(), frame, frame + ch);
        }
        run.framesRead += count;
    };

    Out("Counter board %d: %d %s at %lu frames/s for %g s, read oldest first", id, ch,
        ch == 1 ? "channel" : "channels", static_cast<unsigned long>(options.rate), options.seconds);
    Out("  into a stop-when-full ring of %lu frames", static_cast<unsigned long>(ringFrames));

    run.startTime = velkaron_tools::UtcStamp();
    if (!Check("Velkaron_CntSamplingStart", Velkaron_CntSamplingStart(id))) ok = false;
    const double start = Seconds();
    double nextProgress = 0.5;
    while (ok) {
        const double elapsed = Seconds() - start;
        if (elapsed >= options.seconds) break;
        WaitPumping(2);
        int32_t fill = 0, writeIndex = 0, total = 0;
        if (!Check("Velkaron_GetSamplingCount", Velkaron_GetSamplingCount(id, &fill, &writeIndex, &total))) {
            ok = false;
            break;
        }
        run.peakFill = std::max(run.peakFill, fill);
        if (!reader.ReadAll(use)) ok = false;
        events.Drain(run.framesRead);
        ok = ok && events.ok;
        if (elapsed >= nextProgress) {
            Out("  %5.1f s %9.0f frames/s  ring %5.1f%% full  %10llu frames %5ld events", elapsed,
                run.framesRead / elapsed, 100.0 * fill / ringFrames,
                static_cast<unsigned long long>(run.framesRead), static_cast<long>(events.Taken()));
            nextProgress += 0.5;
        }
    }
    run.seconds = Seconds() - start;

    // The stop moves the frames written since the poller's last pass into
    // the ring, so everything the board wrote is readable once it returns.
    if (!Check("Velkaron_CntSamplingStop", Velkaron_CntSamplingStop(id))) ok = false;
    Check("CntSim_SetLive", CntSim_SetLive(id, 0.0));
    run.driverFrames = CntSim_FramesWritten(id);
    const double drainEnd = Seconds() + 2.0;
    while (ok && run.framesRead < run.driverFrames && Seconds() < drainEnd) {
        if (!reader.ReadAll(use)) ok = false;
        events.Drain(run.framesRead);
    }
    // The stop notification comes after every earlier one in the message queue.
    const double stopEnd = Seconds() + 2.0;
    while (events.stopEvents == 0 && Seconds() < stopEnd) {
        WaitPumping(5);
        events.Drain(run.framesRead);
    }
    if (!Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(id))) ok = false;
    // No further timer or sampling-count notifications for this board.
    Check("Velkaron_CntNotifyTimer", Velkaron_CntNotifyTimer(id, 0));
    Check("Velkaron_CntNotifySamplingCount", Velkaron_CntNotifySamplingCount(id, 0));
    PumpWaitingMessages();
    events.Drain(run.framesRead);

    if (!CheckDelivery("frames", "counter frame sequence", run.driverFrames, run.framesRead, run.checker))
        ok = false;
    const uint64_t expectedCountEvents = run.driverFrames / run.samplingCountEvery;
    if (events.samplingCountEvents != expectedCountEvents || !events.samplingCountInOrder) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "sampling-count events: %llu arrived%s, %llu expected (one per %lu frames)",
                      static_cast<unsigned long long>(events.samplingCountEvents),
                      events.samplingCountInOrder ? "" : " (not in order)",
                      static_cast<unsigned long long>(expectedCountEvents),
                      static_cast<unsigned long>(run.samplingCountEvery));
        Fail(text);
        ok = false;
    }
    if (events.stopEvents != 1 || events.stopFrames != static_cast<uint32_t>(run.driverFrames)) {
        char text[160];
        std::snprintf(text, sizeof text, "sampling-stop events: %d, reporting %lu frames",
                      events.stopEvents, static_cast<unsigned long>(events.stopFrames));
        Fail(text);
        ok = false;
    }
    if (run.driverFrames >= static_cast<uint64_t>(countUpAt) && events.countUpEvents != 1) {
        char text[120];
        std::snprintf(text, sizeof text, "count-up events: %d, expected 1 at frame %d",
                      events.countUpEvents, countUpAt);
        Fail(text);
        ok = false;
    }

    TallyQueue(id, kQueueCountUp0, VELKARON_MSG_COUNTER(0), "count-up, channel 0",
               events.countUpEvents, run.queues);
    TallyQueue(id, kQueueTimer, VELKARON_MSG_1142, "timer (k 3)", events.timerEvents, run.queues);
    TallyQueue(id, kQueueStop, VELKARON_MSG_1150, "sampling stop", events.stopEvents, run.queues);
    TallyQueue(id, kQueueCount, VELKARON_MSG_1151, "sampling count", 
               static_cast<int32_t>(events.samplingCountEvents), run.queues);
    return ok;
}

bool RunNewestReads(int16_t id, const Options& options, NewestRun& run) {
    const int ch = options.channels;
    // About 50 ms of frames, so the run laps the ring many times.
    const uint32_t ringFrames = std::max<uint32_t>(1024, options.rate / 20);
    run.ringCapacity = static_cast<int32_t>(ringFrames);
    run.frameCount = std::min<uint32_t>(1000, ringFrames / 2);
    run.checker.model = CounterInputs(ch, options.rate);
    ApplyInputs(id, run.checker.model);
    std::vector<int32_t> buffer(static_cast<size_t>(run.frameCount) * ch);

    Out("Counter board %d: overwrite ring of %lu frames, newest %lu every 100 ms", id,
        static_cast<unsigned long>(ringFrames), static_cast<unsigned long>(run.frameCount));

    if (!Check("Velkaron_SamplingInit",
               Velkaron_SamplingInit(id, static_cast<int16_t>(ch), ringFrames * ch, Velkaron_Overwrite)))
        return false;
    bool ok = Check("CntSim_SetLive", CntSim_SetLive(id, static_cast<double>(options.rate)));
    ok = ok && Check("Velkaron_CntSamplingStart", Velkaron_CntSamplingStart(id));

    // One read of up to frameCount newest frames: in order within the read,
    // and newer than everything an earlier read delivered. False when it
    // delivered nothing.
    auto readNewest = [&]() -> bool {
        uint32_t count = run.frameCount;
        const int32_t rc = Velkaron_GetSamplingData(id, &count, buffer.data(), Velkaron_ReadUpTo);
        if (!Check("Velkaron_GetSamplingData (newest)", rc)) {
            ok = false;
            return false;
        }
        if (count == 0) return false;
        FrameChecker one;
        one.model = run.checker.model;
        one.anchored = false;
        one.Check(buffer.data(), count);
        const uint64_t first = one.next - one.checked;
        if (run.reads > 0 && first <= run.lastFrame) {
            ++run.checker.outOfOrder;
            if (run.checker.firstProblem.empty()) run.checker.firstProblem = "a newest read went back in time";
        }
        run.checker.lost += one.lost;
        run.checker.doubled += one.doubled;
        run.checker.outOfOrder += one.outOfOrder;
        run.checker.checked += one.checked;
        if (run.checker.firstProblem.empty()) run.checker.firstProblem = one.firstProblem;
        run.lastFrame = first + count - 1;
        run.framesRead += count;
        ++run.reads;
        return true;
    };

    const double start = Seconds();
    double nextRead = 0.1;
    while (ok && Seconds() - start < 0.65) {
        WaitPumping(5);
        if (Seconds() - start >= nextRead) {
            readNewest();
            nextRead += 0.1;
        }
    }

    run.seconds = Seconds() - start;
    // With the clock stopped and the last frames moved, the newest frame
    // read must be the last frame the board wrote.
    Check("CntSim_SetLive", CntSim_SetLive(id, 0.0));
    run.driverFrames = CntSim_FramesWritten(id);
    const double end = Seconds() + 2.0;
    int32_t fill = 0, writeIndex = 0, total = 0;
    while (ok && Seconds() < end) {
        if (!Check("Velkaron_GetSamplingCount", Velkaron_GetSamplingCount(id, &fill, &writeIndex, &total)))
            ok = false;
        if (static_cast<uint64_t>(total) >= run.driverFrames) break;
        WaitPumping(5);
    }
    run.ringTotal = total;
    if (ok) readNewest();
    if (ok && run.driverFrames > 0 && (run.reads == 0 || run.lastFrame + 1 != run.driverFrames)) {
        char text[160];
        std::snprintf(text, sizeof text, "newest frame read is %llu, the board's last frame is %llu",
                      static_cast<unsigned long long>(run.lastFrame),
                      static_cast<unsigned long long>(run.driverFrames - 1));
        Fail(text);
        ok = false;
    }
    if (!run.checker.Clean()) {
        Fail(("newest reads: " + run.checker.firstProblem).c_str());
        ok = false;
    }
    if (!Check("Velkaron_CntSamplingStop", Velkaron_CntSamplingStop(id))) ok = false;
    PumpFor(20);
    if (!Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(id))) ok = false;
    return ok;
}

} // namespace demo
