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

// Tallies the notifications of one streaming run and adds a mark to `run` for each. It keeps a
// reference, so `run` must outlive it, and `samplingCountEvery` must be set before the first event
// is taken.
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
                // A batch that is not full means the queue is empty. Exactly 64 records may have
                // more behind them, so the queue is asked again.
                if (taken < 64) break;
            }
        }
    }

    void Take(int32_t queue, const VelkaronEventRecord& r, uint64_t framesReadSoFar) {
        if (queue == kQueueCount) {
            ++samplingCountEvents;
            nextSamplingCountFrame += run.samplingCountEvery;
            // The message carries only 32 bits, so the expected frame is cut to the same width.
            // With one event per 4800 frames the sequence must be 4800, 9600, 14400; a single
            // missing event makes the later ones mismatch too, and the flag is not set back.
            if (r.lParam != static_cast<uint32_t>(nextSamplingCountFrame)) samplingCountInOrder = false;
            run.marks.push_back({MarkKind::SamplingCount, r.lParam});
        } else if (queue == kQueueCountUp0) {
            ++countUpEvents;
            countUpFrame = r.lParam;
            run.marks.push_back({MarkKind::CountUp, r.lParam});
        } else if (queue == kQueueTimer) {
            ++timerEvents;
            // A timer event is not tied to a frame here, so it is placed at the number of frames
            // read when it was taken. Its place on the frame axis is therefore approximate.
            run.marks.push_back({MarkKind::Timer, framesReadSoFar});
        } else if (queue == kQueueStop) {
            ++stopEvents;
            stopFrames = r.lParam;
            run.marks.push_back({MarkKind::SamplingStop, r.lParam});
        }
    }
};

// Empties the ring in batches. `buffer` must hold `bufferFrames` times the channel count before
// ReadAll is called, because the driver is told it may deliver that many frames.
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
            // Goes in as the most frames wanted and comes back as the number delivered, so it is
            // set anew for each read.
            uint32_t count = bufferFrames;
            const int32_t rc = Velkaron_GetSamplingData(id, &count, buffer.data(), Velkaron_ReadUpTo);
            // Reported apart from other failures because it means the reader was too slow: a
            // stop-when-full ring had no room left.
            if (rc == Velkaron_ErrOverflowed) {
                Check("Velkaron_GetSamplingData (the ring filled up: reads fell behind)", rc);
                return false;
            }
            if (!Check("Velkaron_GetSamplingData", rc)) return false;
            if (count) use(buffer.data(), count);
            // A short batch shows that the ring has been emptied; a full one may have left frames
            // behind.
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
        // Groups the channels in threes: 0 to 2 get 0, 3 to 5 get 1, 6 and 7 get 2.
        const uint32_t k = static_cast<uint32_t>(c / 3);  // 0 or 1 or 2
        switch (c % 3) {
        case 0:  // 1.25, 1.75, 2.25 pulses per frame
            m.wave[c] = BSIM_WAVE_PULSES;
            // The low 16 bits are the fraction: 0x14000 is 1.25, and each 0x8000 adds a half.
            m.param[c] = 0x14000u + k * 0x8000u;
            break;
        case 1:  // a sweep every 1 s (2 s, ...): 0 up to `rate` pulses/s and back
            m.wave[c] = BSIM_WAVE_SWEEP;
            // Clearing the lowest bit makes the period even, so that up and down take equally many
            // frames; 48001 becomes 48000. The minimum of 2 keeps a tiny rate from giving 0.
            m.param[c] = std::max<uint32_t>(2, rate * (k + 1)) & ~1u;
            break;
        default:  // up for 0.25 s (0.5 s), then down as long
            m.wave[c] = BSIM_WAVE_UPDOWN;
            // The division comes first and truncates: a rate of 10 gives 2 for the first group and
            // 4 for the second. Rates below 4 would give 0, which the minimum turns into 1.
            m.param[c] = std::max<uint32_t>(1, rate / 4 * (k + 1));
            break;
        }
    }
    return m;
}

// Must get the same model the checker holds, or correct data would be reported as faulty.
void ApplyInputs(int16_t id, const FrameModel& m) {
    for (int c = 0; c < m.channels; ++c)
        CntSim_SetWave(id, static_cast<int16_t>(c), m.wave[c], m.param[c]);
}

// Sets the count this program took beside the total the driver reports for the queue. If that
// query fails the row is still added, so the table keeps its shape.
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

// What the stream's set-up decides: the ring and the count-up frame.
struct StreamPlan {
    uint32_t ringFrames;
    uint32_t ringValues;
    int16_t countUpAt;  // count-up takes a 16-bit frame count
};

// Fills in the run's settings, gives the board its inputs and sizes the
// ring: one second of frames, at least 64 Ki and at most 16 Mi values.
StreamPlan PlanStream(int16_t id, const Options& options, CounterRun& run) {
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

    StreamPlan plan;
    plan.ringFrames = std::min<uint32_t>(std::max<uint32_t>(options.rate, 65536u / ch), (16u << 20) / ch);
    plan.ringValues = plan.ringFrames * static_cast<uint32_t>(ch);
    run.ringCapacity = static_cast<int32_t>(plan.ringFrames);
    // The middle of the run, or the largest frame count it can name.
    plan.countUpAt = static_cast<int16_t>(std::min(32767.0, std::max(1.0, expectedFrames / 2)));
    return plan;
}

// Subscribes the four notifications of the stream; all four are asked for
// even when one fails.
bool Subscribe(int16_t id, const CounterRun& run, const StreamPlan& plan) {
    bool ok = Check("Velkaron_CntNotifySamplingCount",
                    Velkaron_CntNotifySamplingCount(id, static_cast<long>(run.samplingCountEvery)));
    ok = Check("Velkaron_CntNotifySamplingStop", Velkaron_CntNotifySamplingStop(id)) && ok;
    ok = Check("Velkaron_CntNotifyCountUp", Velkaron_CntNotifyCountUp(id, 0, 0, plan.countUpAt)) && ok;
    ok = Check("Velkaron_CntNotifyTimer", Velkaron_CntNotifyTimer(id, kTimerMs)) && ok;
    return ok;
}

// What the stream's steps hand on: the run being filled, where its frames
// go, the reader and the events taken so far.
struct Stream {
    int16_t id;
    CounterRun& run;
    DataFiles& files;
    StreamPlan plan;
    Reader reader;
    CounterEvents events;

    // Reads every unread frame into the checker, the files and the plot.
    bool ReadAll() {
        return reader.ReadAll([this](const int32_t* values, uint32_t count) { Keep(values, count); });
    }

    void Keep(const int32_t* values, uint32_t count) {
        const int ch = run.channels;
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
    }
};

// Starts sampling and reads for options.seconds while this thread pumps,
// with a progress line every half second. False when a call failed.
bool StreamFor(Stream& s, const Options& options) {
    CounterRun& run = s.run;
    const int ch = run.channels;
    Out("Counter board %d: %d %s at %lu frames/s for %g s, read oldest first", s.id, ch,
        ch == 1 ? "channel" : "channels", static_cast<unsigned long>(options.rate), options.seconds);
    Out("  into a stop-when-full ring of %lu frames", static_cast<unsigned long>(s.plan.ringFrames));

    run.startTime = velkaron_tools::UtcStamp();
    bool ok = Check("Velkaron_CntSamplingStart", Velkaron_CntSamplingStart(s.id));
    const double start = Seconds();
    double nextProgress = 0.5;
    while (ok) {
        const double elapsed = Seconds() - start;
        if (elapsed >= options.seconds) break;
        WaitPumping(2);
        int32_t fill = 0, writeIndex = 0, total = 0;
        if (!Check("Velkaron_GetSamplingCount", Velkaron_GetSamplingCount(s.id, &fill, &writeIndex, &total))) {
            ok = false;
            break;
        }
        run.peakFill = std::max(run.peakFill, fill);
        if (!s.ReadAll()) ok = false;
        s.events.Drain(run.framesRead);
        ok = ok && s.events.ok;
        if (elapsed >= nextProgress) {
            Out("  %5.1f s %9.0f frames/s  ring %5.1f%% full  %10llu frames %5ld events", elapsed,
                run.framesRead / elapsed, 100.0 * fill / s.plan.ringFrames,
                static_cast<unsigned long long>(run.framesRead), static_cast<long>(s.events.Taken()));
            nextProgress += 0.5;
        }
    }
    run.seconds = Seconds() - start;
    return ok;
}

// Stops sampling, reads what is left and the stop notification, releases
// the ring and ends the periodic notifications. `ok`: the stream so far.
bool StopAndDrain(Stream& s, bool ok) {
    CounterRun& run = s.run;
    // The stop moves the frames written since the poller's last pass into
    // the ring, so everything the board wrote is readable once it returns.
    if (!Check("Velkaron_CntSamplingStop", Velkaron_CntSamplingStop(s.id))) ok = false;
    Check("CntSim_SetLive", CntSim_SetLive(s.id, 0.0));
    run.driverFrames = CntSim_FramesWritten(s.id);
    const double drainEnd = Seconds() + 2.0;
    while (ok && run.framesRead < run.driverFrames && Seconds() < drainEnd) {
        if (!s.ReadAll()) ok = false;
        s.events.Drain(run.framesRead);
    }
    // The stop notification comes after every earlier one in the message queue.
    const double stopEnd = Seconds() + 2.0;
    while (s.events.stopEvents == 0 && Seconds() < stopEnd) {
        WaitPumping(5);
        s.events.Drain(run.framesRead);
    }
    if (!Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(s.id))) ok = false;
    // No further timer or sampling-count notifications for this board.
    Check("Velkaron_CntNotifyTimer", Velkaron_CntNotifyTimer(s.id, 0));
    Check("Velkaron_CntNotifySamplingCount", Velkaron_CntNotifySamplingCount(s.id, 0));
    PumpWaitingMessages();
    s.events.Drain(run.framesRead);
    return ok;
}

// The closing checks: every frame delivered in order, one sampling-count
// event per period in order, one stop event naming every frame, and the
// count-up event once its frame was reached. A miss is a failure line.
bool CheckStream(const Stream& s) {
    const CounterRun& run = s.run;
    const CounterEvents& events = s.events;
    bool ok = CheckDelivery("frames", "counter frame sequence", run.driverFrames, run.framesRead, run.checker);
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
    if (run.driverFrames >= static_cast<uint64_t>(s.plan.countUpAt) && events.countUpEvents != 1) {
        char text[120];
        std::snprintf(text, sizeof text, "count-up events: %d, expected 1 at frame %d",
                      events.countUpEvents, s.plan.countUpAt);
        Fail(text);
        ok = false;
    }
    return ok;
}

void TallyStreamQueues(const Stream& s, std::vector<QueueTally>& out) {
    const CounterEvents& events = s.events;
    TallyQueue(s.id, kQueueCountUp0, VELKARON_MSG_COUNTER(0), "count-up, channel 0", events.countUpEvents, out);
    TallyQueue(s.id, kQueueTimer, VELKARON_MSG_1142, "timer (k 3)", events.timerEvents, out);
    TallyQueue(s.id, kQueueStop, VELKARON_MSG_1150, "sampling stop", events.stopEvents, out);
    TallyQueue(s.id, kQueueCount, VELKARON_MSG_1151, "sampling count",
               static_cast<int32_t>(events.samplingCountEvents), out);
}

// What the newest-first reads hand on: the run, the read buffer, and
// whether every call so far succeeded.
struct NewestReads {
    int16_t id;
    NewestRun& run;
    std::vector<int32_t> buffer;
    bool ok = true;

    // One read of up to frameCount newest frames: in order within the read,
    // and newer than everything an earlier read delivered. False when it
    // delivered nothing.
    bool ReadNewest() {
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
    }
};

// With the clock stopped, waits until the ring holds every frame the board
// wrote, then reads the newest: it must be the board's last frame.
void ReadLastFrames(NewestReads& r) {
    NewestRun& run = r.run;
    Check("CntSim_SetLive", CntSim_SetLive(r.id, 0.0));
    run.driverFrames = CntSim_FramesWritten(r.id);
    const double end = Seconds() + 2.0;
    int32_t fill = 0, writeIndex = 0, total = 0;
    while (r.ok && Seconds() < end) {
        if (!Check("Velkaron_GetSamplingCount", Velkaron_GetSamplingCount(r.id, &fill, &writeIndex, &total)))
            r.ok = false;
        if (static_cast<uint64_t>(total) >= run.driverFrames) break;
        WaitPumping(5);
    }
    run.ringTotal = total;
    if (r.ok) r.ReadNewest();
    if (r.ok && run.driverFrames > 0 && (run.reads == 0 || run.lastFrame + 1 != run.driverFrames)) {
        char text[160];
        std::snprintf(text, sizeof text, "newest frame read is %llu, the board's last frame is %llu",
                      static_cast<unsigned long long>(run.lastFrame),
                      static_cast<unsigned long long>(run.driverFrames - 1));
        Fail(text);
        r.ok = false;
    }
    if (!run.checker.Clean()) {
        Fail(("newest reads: " + run.checker.firstProblem).c_str());
        r.ok = false;
    }
}

} // namespace

bool RunCounterStream(int16_t id, const Options& options, DataFiles& files, CounterRun& run) {
    const StreamPlan plan = PlanStream(id, options, run);
    if (!Subscribe(id, run, plan)) return false;
    if (!Check("Velkaron_SamplingInit", Velkaron_SamplingInit(id, static_cast<int16_t>(options.channels),
                                                              plan.ringValues, Velkaron_StopWhenFull)))
        return false;
    if (!Check("CntSim_SetLive", CntSim_SetLive(id, static_cast<double>(options.rate)))) {
        Velkaron_SamplingTerm(id);
        return false;
    }
    Stream s{id, run, files, plan, Reader{id, options.channels, {}, 0}, CounterEvents{id, run}};
    s.reader.bufferFrames = std::min<uint32_t>(plan.ringFrames, std::max<uint32_t>(4096, options.rate / 10));
    s.reader.buffer.resize(static_cast<size_t>(s.reader.bufferFrames) * options.channels);

    bool ok = StreamFor(s, options);
    ok = StopAndDrain(s, ok);
    ok = CheckStream(s) && ok;
    TallyStreamQueues(s, run.queues);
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
    NewestReads r{id, run, std::vector<int32_t>(static_cast<size_t>(run.frameCount) * ch)};

    Out("Counter board %d: overwrite ring of %lu frames, newest %lu every 100 ms", id,
        static_cast<unsigned long>(ringFrames), static_cast<unsigned long>(run.frameCount));

    if (!Check("Velkaron_SamplingInit",
               Velkaron_SamplingInit(id, static_cast<int16_t>(ch), ringFrames * ch, Velkaron_Overwrite)))
        return false;
    r.ok = Check("CntSim_SetLive", CntSim_SetLive(id, static_cast<double>(options.rate)));
    r.ok = r.ok && Check("Velkaron_CntSamplingStart", Velkaron_CntSamplingStart(id));

    const double start = Seconds();
    double nextRead = 0.1;
    while (r.ok && Seconds() - start < 0.65) {
        WaitPumping(5);
        if (Seconds() - start >= nextRead) {
            r.ReadNewest();
            nextRead += 0.1;
        }
    }
    run.seconds = Seconds() - start;
    ReadLastFrames(r);
    if (!Check("Velkaron_CntSamplingStop", Velkaron_CntSamplingStop(id))) r.ok = false;
    PumpFor(20);
    if (!Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(id))) r.ok = false;
    return r.ok;
}

} // namespace demo
