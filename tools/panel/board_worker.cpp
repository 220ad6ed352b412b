/*
 * Runs one counter or digital I/O board on a thread of its own: registration, commands, ring
 * reads, events and release take place there. Other threads post jobs and get their answers
 * through callbacks; between jobs the loop in Run empties the rings into numbered batches, which
 * go to the history and to the sinks, recordings among them. Impl is touched by that thread alone
 * and needs no lock, while lock_ guards the jobs, sinks, events and published state that both
 * sides use. Start comes first, and a registered worker needs Release before it is destroyed,
 * because only that ends the loop.
 */
#include "board_worker.h"

#include <velkaron_events.hpp>

#include <algorithm>
#include <optional>
#include <system_error>

#include "boardsim_waves.h"
#include "frame_checker.h"
#include "json_file.h"
#include "panel_recording.h"
#include "pump_waiting.h"
#include "tool_output.h"
#include "unicode_names.h"

namespace panel {

namespace {

// The ring state's name in the API, by the library's own values.
const char* RingStateName(int state) {
    // A value outside the four cases still gives a string, so the ring's state in the JSON is
    // never missing.
    switch (state) {
    case Velkaron_RingEmpty: return "empty";
    case Velkaron_RingDataWaiting: return "data_waiting";
    case Velkaron_RingOverflowed: return "overflowed";
    case Velkaron_RingFramesOwed: return "frames_owed";
    default: return "unknown";
    }
}

using nlohmann::json;

constexpr std::size_t kBatchBytes = 1024 * 1024; // a stream message's values, at most
constexpr DWORD kBatchAgeMs = 30;               // a batch goes out at this age even if not full
constexpr DWORD kTickMs = 200;                  // state and events
constexpr std::uint64_t kHistoryFrames = 1u << 20;
// Caps the events held until a caller takes them, however many ticks that spans; those beyond it
// are only counted as dropped.
constexpr std::size_t kEventsPerTick = 256;

// The waves a simulated counter board's channels get: channel 0 the running
// sequence, which names every frame; the others the counter inputs a board
// sees.
constexpr std::int32_t kWaves[8][2] = {
    {BSIM_WAVE_SEQUENCE, 0},   {BSIM_WAVE_PULSES, 20000}, {BSIM_WAVE_SWEEP, 100000}, {BSIM_WAVE_UPDOWN, 5000},
    {BSIM_WAVE_RAMP, 3},       {BSIM_WAVE_PULSES, 196608}, {BSIM_WAVE_SWEEP, 2000},  {BSIM_WAVE_UPDOWN, 100}};
// The wave number is the index into the names, so their order has to match the BSIM_WAVE values; a
// number outside 0 to 5 gives "?".
const char* WaveName(std::int32_t wave) {
    static const char* const names[] = {"sequence", "constant", "ramp", "pulses", "sweep", "updown"};
    return wave >= 0 && wave < 6 ? names[wave] : "?";
}

// One acquisition's ring, whatever its policy.
class RingReader {
public:
    // The policy is a template argument of the library's acquisition types, so one stream could
    // not hold either kind directly; this interface hides which one it has.
    virtual ~RingReader() = default;
    virtual velkaron::ReadResult Read(velkaron::span<std::int32_t> out) = 0;
    virtual velkaron::Counts Counts() const = 0;
    virtual velkaron::RingState State() const = 0;
    virtual void Start() = 0;
    virtual bool Stop() = 0;
};

// Owns the acquisition `a_` by value: destroying the RingOf destroys the acquisition with it,
// which is how EndStream tears a ring down.
template <typename A>
class RingOf final : public RingReader {
public:
    explicit RingOf(A a) : a_(std::move(a)) {}
    velkaron::ReadResult Read(velkaron::span<std::int32_t> out) override { return a_.read(out); }
    velkaron::Counts Counts() const override { return a_.counts(); }
    velkaron::RingState State() const override { return a_.state(); }
    void Start() override { a_.start(); }
    bool Stop() override { return a_.stop(); }

private:
    A a_;
};

// Turns a driver's result code into the same exception the library's wrappers throw, so that
// Guarded reports both alike; `call` becomes the start of what(), where CallFailure looks for the
// name.
void ThrowIf(std::int32_t rc, const char* call) {
    if (rc != 0) throw std::system_error(rc, velkaron::category(), call);
}

// Counter sampling or digital input, as the panel runs it.
struct Stream {
    explicit Stream(StreamKind k) : kind(k) {}
    StreamKind kind;
    std::unique_ptr<RingReader> ring;
    // Empty, set_up, running, stopped or overflowed; it follows the commands, except that
    // ReadStream sets overflowed when a read reports it.
    std::string state;
    Action setup;
    bool simulated = false;
    // The ring's 32-bit total at the last Take; the difference to the next one is what `stored`
    // grows by.
    std::uint32_t lastTotal = 0;
    // 64-bit frame counts since set-up, so they go on where the ring's 32-bit total wraps.
    std::uint64_t stored = 0, read = 0;
    // The batch being filled; it is handed on and dropped in Flush, so a batch that others hold is
    // not written to again.
    std::shared_ptr<Batch> pending;
    DWORD pendingSince = 0;
    std::vector<std::int32_t> scratch;
    std::optional<demo::FrameChecker> checker;
    // Level changes seen on each of the 32 input bits, between frames that were read.
    std::uint64_t edges[32] = {};
    std::uint32_t last = 0;
    // False until the first input frame is read: without a level before it, that frame counts no
    // edge.
    bool seen = false;
    // `read` and the tick count at the start of the present rate measurement; Tick works out `fps`
    // from them.
    std::uint64_t readAtMark = 0;
    DWORD markTick = 0;
    double fps = 0;

    // Frames in a full batch: 8 channels of 4 bytes give 1048576 / 32 = 32768, one channel gives
    // 262144. The channel count divides here, so it must be at least 1; the callers come here only
    // with a ring set up.
    std::size_t BatchFrames() const { return std::max<std::size_t>(kBatchBytes / (4 * setup.channels), 1); }
    void Reset(const Action& a) {
        // A fresh Stream puts each field back to its initial value, so nothing of the set-up
        // before (counts, edges, checker, a batch not yet sent) leaks into this one. What belongs
        // to the new set-up, such as `simulated`, has to be assigned after Reset.
        Stream fresh(kind);
        *this = std::move(fresh);
        setup = a;
        // The first rate is measured from the set-up, not from tick 0.
        markTick = GetTickCount();
    }
};

// The latest recording, kept after it ends so that the state goes on showing its result until
// another one starts.
struct Recording {
    std::string folder; // full path
    std::string state;  // recording, done, failed
    std::string started, ended;
    std::vector<std::pair<int, std::shared_ptr<RecordingFile>>> files; // stream index, file
};

// Per queue: the arrivals the library reports, the events this worker took out, and the last of
// those.
struct QueueCount {
    std::uint32_t arrived = 0;
    std::uint64_t taken = 0;
    std::optional<BoardEvent> newest;
};

} // namespace

// `driver` tells the two sources of a code apart: true only for a nonzero result that is not one
// of the library's own.
json CallFailure(const std::string& call, std::int32_t result) {
    return {{"call", call}, {"result", result}, {"result_name", velkaron::result_name(result)},
            {"driver", result != 0 && !velkaron::is_library_result(result)}};
}

// A thrown failure of a call: its what() begins with the call's name.
json CallFailure(const std::system_error& e) {
    // Without a colon find gives npos, and the whole text is taken as the call's name.
    const std::string what = e.what();
    return CallFailure(what.substr(0, what.find(':')), e.code().value());
}

// The common shape of a refused command: `error` is a fixed word for programs, `message` is for
// people. Guarded adds the fields of CallFailure to it when a call failed.
Answer Refusal(int status, const std::string& error, const std::string& message) {
    return Answer{status, json{{"error", error}, {"message", message}}};
}

// The board's side of the worker. It lives on the stack of Run, and the jobs reach it only as
// their argument, so its members need no lock; access to the shared members of `w` does.
struct BoardWorker::Impl {
    explicit Impl(BoardWorker& worker) : w(worker) {}

    BoardWorker& w;
    // One of the two is set once registration succeeds, and both are null again after EndAll,
    // which Run takes as its sign to end. They stand before the streams and the output, so that on
    // destruction those go first.
    std::unique_ptr<velkaron::CounterBoard> counter;
    std::unique_ptr<velkaron::DioBoard> dio;
    bool simulated = false;
    Stream sampling{StreamKind::Counter};
    Stream input{StreamKind::Input};
    std::unique_ptr<velkaron::DioOutput> output;
    Action outputSetup;
    std::string outputState;
    // Shown in the state until a guarded call succeeds, which sets it back to null.
    json lastError;
    QueueCount queues[VELKARON_QUEUE_COUNT];
    std::optional<Recording> recording;
    // Numbers the folders named automatically; it goes on counting for the life of the worker.
    int recordings = 0;

    Answer Register();
    Answer Execute(const Action& a);
    Answer Guarded(const std::function<void()>& call);
    Answer CounterCommand(const Action& a);
    Answer InputCommand(const Action& a);
    Answer OutputCommand(const Action& a);
    Answer StartRecording(const Action& a);
    void StopRecording();
    json RecordingState() const;
    Answer RingCommand(Stream& s, const Action& a, Verb setup, Verb start, Verb stop,
                       const std::function<void()>& setUp);
    void SetUpCounter(const Action& a);
    void SetUpInput(const Action& a);
    void EndStream(Stream& s);
    void EndAll();
    void ReadStream(Stream& s);
    void Drain(Stream& s);
    void Take(Stream& s, const std::int32_t* values, std::uint32_t n);
    void Flush(Stream& s);
    void TakeEvents();
    void Tick();
    json StreamState(Stream& s);
    json OutputState();
    json MakeState();
};

// Runs a command's calls and turns an exception into an answer, so that none reaches the worker's
// loop. A failed library or driver call gives 502 with the call and its code; other failures give
// 500 and leave lastError as it was.
Answer BoardWorker::Impl::Guarded(const std::function<void()>& call) {
    try {
        call();
        lastError = nullptr;
        return Answer{200, json{{"ok", true}}};
    } catch (const std::system_error& e) {
        // A system_error can also come from the C++ library; its code would mean nothing as a
        // Velkaron result.
        if (e.code().category() != velkaron::category()) return Refusal(500, "internal", e.what());
        lastError = CallFailure(e);
        Answer a = Refusal(502, "call_failed", e.what());
        a.body.update(lastError);
        return a;
    } catch (const std::exception& e) {
        return Refusal(500, "internal", e.what());
    }
}

// Creates the board object on the calling thread, which is the one that later uses and releases
// it. If the constructor throws, both pointers stay null and the answer carries the reason.
Answer BoardWorker::Impl::Register() {
    const bool isCounter = w.kind_ == BoardKind::Counter;
    simulated = isCounter ? w.drivers_.CounterSimulated() : w.drivers_.DioSimulated();
    return Guarded([&] {
        if (isCounter)
            counter = std::make_unique<velkaron::CounterBoard>(w.id_);
        else
            dio = std::make_unique<velkaron::DioBoard>(w.id_);
    });
}

// Sends a command to the code for its kind, after checking that this board is of that kind; the
// helpers below use `counter` or `dio` without a test of their own.
Answer BoardWorker::Impl::Execute(const Action& a) {
    const std::string board = "board " + std::to_string(w.id_);
    switch (a.verb) {
    case Verb::CounterSetup: case Verb::CounterStart: case Verb::CounterStop: case Verb::CounterTeardown:
        if (!counter) return Refusal(409, "wrong_state", board + " is a digital I/O board");
        return CounterCommand(a);
    case Verb::InputSetup: case Verb::InputStart: case Verb::InputStop: case Verb::InputTeardown:
        if (!dio) return Refusal(409, "wrong_state", board + " is a counter board");
        return InputCommand(a);
    case Verb::OutputSetup: case Verb::OutputStart: case Verb::OutputStop: case Verb::OutputTeardown:
        if (!dio) return Refusal(409, "wrong_state", board + " is a counter board");
        return OutputCommand(a);
    case Verb::RecordStart:
        return StartRecording(a);
    case Verb::RecordStop:
        if (!recording || recording->state != "recording") return Refusal(409, "wrong_state", "no recording runs");
        StopRecording();
        return Answer{200, json{{"ok", true}}};
    default:
        return Refusal(400, "unknown_command", "not a board command");
    }
}

// Start, stop and teardown are common to both rings; set-up is each kind's.
Answer BoardWorker::Impl::RingCommand(Stream& s, const Action& a, Verb setup, Verb start, Verb stop,
                                      const std::function<void()>& setUp) {
    // The caller names its own three verbs; the one left over is the teardown, handled at the end.
    Impl& m = *this;
    const char* what = s.kind == StreamKind::Counter ? "counter sampling" : "digital input";
    if (a.verb == setup) {
        // A second set-up would reset the stream and with it destroy the ring in use.
        if (s.ring) return Refusal(409, "wrong_state", std::string(what) + " is set up already: tear it down first");
        return m.Guarded(setUp);
    }
    if (!s.ring) return Refusal(409, "wrong_state", std::string(what) + " is not set up");
    if (a.verb == start)
        return m.Guarded([&] {
            // The state changes only after the call returned, so a start that throws leaves the
            // old state showing.
            s.ring->Start();
            s.state = "running";
        });
    if (a.verb == stop)
        return m.Guarded([&] {
            s.ring->Stop();
            s.state = "stopped";
            // Drained after the stop, when the ring is no longer being filled, and still inside
            // Guarded, so a failing read is answered as a failed stop.
            m.Drain(s);
        });
    m.EndStream(s);
    return Answer{200, json{{"ok", true}}};
}

Answer BoardWorker::Impl::CounterCommand(const Action& a) {
    return RingCommand(sampling, a, Verb::CounterSetup, Verb::CounterStart, Verb::CounterStop,
                       [&] { SetUpCounter(a); });
}

Answer BoardWorker::Impl::InputCommand(const Action& a) {
    return RingCommand(input, a, Verb::InputSetup, Verb::InputStart, Verb::InputStop, [&] { SetUpInput(a); });
}

void BoardWorker::Impl::SetUpCounter(const Action& a) {
    const record::Drivers& d = w.drivers_;
    counter->notify_sampling_stop();
    counter->notify_counter_error();
    counter->notify_carry_borrow();
    // With markEvery 0 the rate is used, cut to a whole number and at least 1: a rate of 20000.5
    // gives 20000, a rate of 0.2 gives 1.
    const std::uint32_t every = a.markEvery ? a.markEvery : static_cast<std::uint32_t>(std::max(a.rate, 1.0));
    counter->notify_sampling_count(static_cast<std::int32_t>(every));
    sampling.Reset(a);
    // Set after Reset, which clears it.
    sampling.simulated = simulated;
    w.history_[0]->Clear(); // the last stretch is of this set-up's frames only
    if (simulated) {
        // The checker gets the same wave and parameter per channel as the simulated board, so it
        // can tell from the values which frames are lost, doubled or out of order. The loop
        // indexes kWaves by channel, so at most 8 channels may arrive here.
        demo::FrameChecker check;
        check.model.channels = a.channels;
        for (int c = 0; c < a.channels; ++c) {
            d.cntSetWave(w.id_, static_cast<std::int16_t>(c), kWaves[c][0], static_cast<std::uint32_t>(kWaves[c][1]));
            check.model.wave[c] = kWaves[c][0];
            check.model.param[c] = static_cast<std::uint32_t>(kWaves[c][1]);
        }
        sampling.checker = check;
        d.cntSetLive(w.id_, a.rate);
    }
    const auto channels = static_cast<std::int16_t>(a.channels);
    try {
        // The policy is a type, so each branch builds its own RingOf; both end up behind the same
        // pointer.
        if (a.policy == RingPolicy::Overwrite)
            sampling.ring = std::make_unique<RingOf<velkaron::Acquisition<velkaron::Policy::Overwrite>>>(
                counter->sampling(channels, a.ringFrames, velkaron::overwrite));
        else
            sampling.ring = std::make_unique<RingOf<velkaron::Acquisition<velkaron::Policy::StopWhenFull>>>(
                counter->sampling(channels, a.ringFrames, velkaron::stop_when_full));
    } catch (...) {
        // The simulated clock was switched on before the ring was made; without a ring no
        // EndStream would switch it off.
        if (simulated) d.cntSetLive(w.id_, 0);
        throw;
    }
    // Reached only with a ring in place, so "set_up" and a non-null ring go together.
    sampling.state = "set_up";
}

void BoardWorker::Impl::SetUpInput(const Action& a) {
    const record::Drivers& d = w.drivers_;
    void* window = dio->window();
    // Either entry may be absent and is then passed over. These calls come before Reset, so a
    // failure leaves the stream's fields untouched.
    if (d.dioNotifyTransfer) ThrowIf(d.dioNotifyTransfer(w.id_, window), "DioNotifyTransfer");
    if (d.dioNotifyEdge) ThrowIf(d.dioNotifyEdge(w.id_, window), "DioNotifyEdge");
    input.Reset(a);
    input.simulated = simulated;
    w.history_[1]->Clear();
    if (simulated) {
        demo::FrameChecker check;
        check.model.channels = 1;
        input.checker = check;
        // One channel carrying the running sequence, the wave StreamState also reports for the
        // input.
        d.dioSetWave(w.id_, BSIM_WAVE_SEQUENCE, 0);
        d.dioSetLive(w.id_, Velkaron_DirInput, a.rate);
    }
    try {
        if (a.policy == RingPolicy::Overwrite)
            input.ring = std::make_unique<RingOf<velkaron::DioInput<velkaron::Policy::Overwrite>>>(
                dio->input(a.ringFrames, velkaron::overwrite));
        else
            input.ring = std::make_unique<RingOf<velkaron::DioInput<velkaron::Policy::StopWhenFull>>>(
                dio->input(a.ringFrames, velkaron::stop_when_full));
    } catch (...) {
        // As for the counter: no ring was made, so the clock started above is stopped here.
        if (simulated) d.dioSetLive(w.id_, Velkaron_DirInput, 0);
        throw;
    }
    input.state = "set_up";
}

Answer BoardWorker::Impl::OutputCommand(const Action& a) {
    if (a.verb == Verb::OutputSetup) {
        if (output) return Refusal(409, "wrong_state", "the output is set up already: tear it down first");
        return Guarded([&] {
            if (simulated) w.drivers_.dioSetLive(w.id_, Velkaron_DirOutput, a.rate);
            // A copy in the library's value type, moved into the output; `a.pattern` stays whole
            // for outputSetup below, whose size the state reports.
            std::vector<std::int32_t> pattern(a.pattern.begin(), a.pattern.end());
            output = std::make_unique<velkaron::DioOutput>(dio->output(std::move(pattern), a.framesPerRepetition,
                                                                       a.repetitions));
            outputSetup = a;
            outputState = "set_up";
        });
    }
    if (!output) return Refusal(409, "wrong_state", "the output is not set up");
    if (a.verb == Verb::OutputTeardown) {
        // outputState keeps its last text, but OutputState answers null as long as there is no
        // output.
        output.reset();
        if (simulated) w.drivers_.dioSetLive(w.id_, Velkaron_DirOutput, 0);
        return Answer{200, json{{"ok", true}}};
    }
    return Guarded([&] {
        if (a.verb == Verb::OutputStart) output->start();
        else output->stop();
        outputState = a.verb == Verb::OutputStart ? "running" : "stopped";
    });
}

// Ends a stream in the order its data needs: stop, hand out what the ring still holds, destroy the
// ring, then switch a simulated clock off. Does nothing without a ring, so EndAll can call it for
// both streams on either kind of board.
void BoardWorker::Impl::EndStream(Stream& s) {
    if (!s.ring) return;
    try {
        s.ring->Stop();
        Drain(s);
    } catch (const std::exception&) {
        // The teardown below stops the driver in any case.
    }
    // From here on ReadStream passes the stream over and its state is null; the other counts stay
    // until the next Reset.
    s.ring.reset();
    s.state.clear();
    if (!simulated) return;
    if (s.kind == StreamKind::Counter)
        w.drivers_.cntSetLive(w.id_, 0);
    else
        w.drivers_.dioSetLive(w.id_, Velkaron_DirInput, 0);
}

// Releases everything from the outside in: recording, streams and output first, since they work
// through the board, then the board itself. Runs on the thread that registered the board, as the
// job Release posts.
void BoardWorker::Impl::EndAll() {
    if (recording && recording->state == "recording") StopRecording();
    EndStream(sampling);
    EndStream(input);
    output.reset();
    if (simulated && dio) w.drivers_.dioSetLive(w.id_, Velkaron_DirOutput, 0);
    // The window handed to the driver belongs to `dio`, so it is taken back before that object
    // goes.
    if (dio && w.drivers_.dioNotifyTransfer) w.drivers_.dioNotifyTransfer(w.id_, nullptr);
    if (dio && w.drivers_.dioNotifyEdge) w.drivers_.dioNotifyEdge(w.id_, nullptr);
    counter.reset(); // releases the board
    // With both pointers null, Run leaves its loop after the jobs in hand.
    dio.reset();
}

// Empties the ring as far as it holds frames now, in large reads.
void BoardWorker::Impl::ReadStream(Stream& s) {
    // Called on each turn of the loop for both streams, whether set up or not.
    if (!s.ring) return;
    const std::size_t frames = s.BatchFrames();
    s.scratch.resize(frames * static_cast<std::size_t>(s.setup.channels));
    // The bound lets the loop get back to messages and jobs when frames arrive as fast as they are
    // read: at most 64 full batches per call.
    for (int pass = 0; pass < 64; ++pass) {
        const velkaron::ReadResult r = s.ring->Read(s.scratch);
        if (r.overflowed()) s.state = "overflowed";
        // Take has to follow its Read directly, because it numbers the frames from the ring's
        // counts after that read.
        if (r.count()) Take(s, s.scratch.data(), static_cast<std::uint32_t>(r.count()));
        // A read that did not fill the buffer has emptied the ring for now.
        if (r.count() < frames) break;
    }
    // Keeps a slow stream flowing: at 100 frames a second a full batch would take minutes, but
    // this sends one after about 30 ms. The unsigned difference stays right when the tick count
    // wraps.
    if (s.pending && s.pending->count && GetTickCount() - s.pendingSince >= kBatchAgeMs) Flush(s);
}

// After a stop: every frame the ring holds goes out now, so the answer's
// accounting counts them read and the clients have them.
void BoardWorker::Impl::Drain(Stream& s) {
    // Needs a ring. One ReadStream may end at its own bound with frames left, so it is repeated
    // until the fill is 0; the limit keeps a ring that never empties from holding the thread for
    // good.
    for (int pass = 0; pass < 4096; ++pass) {
        ReadStream(s);
        if (!s.ring->Counts().fill) break;
    }
    // What is left in the pending batch goes out regardless of its age or size.
    Flush(s);
}

void BoardWorker::Impl::Take(Stream& s, const std::int32_t* values, std::uint32_t n) {
    // The ring's counts right after the read: stored minus unread is the
    // number of the frame after the last one read, whatever the policy.
    const velkaron::Counts c = s.ring->Counts();
    // The subtraction is done in 32 bits, so a wrap of the total does no harm: from 4294967290 to
    // 10 it adds 16. That holds as long as fewer than 2^32 frames are stored between two calls.
    s.stored += static_cast<std::uint32_t>(c.total - s.lastTotal);
    s.lastTotal = c.total;
    // With 1000 stored, 200 unread and 300 just read, the first of these is frame 500: 500 to 799
    // were read, and 800 to 999 wait in the ring.
    std::uint64_t first = s.stored - c.fill - n;
    s.read += n;
    if (s.checker) s.checker->Check(values, n);
    if (s.kind == StreamKind::Input) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t v = static_cast<std::uint32_t>(values[i]);
            // The bits that differ from the frame before: from 0101 to 0110 the XOR is 0011, so
            // bits 0 and 1 count one edge each. The loop stops once no changed bits are left.
            std::uint32_t changed = s.seen ? v ^ s.last : 0;
            for (int bit = 0; changed; ++bit, changed >>= 1) s.edges[bit] += changed & 1u;
            s.last = v;
            s.seen = true;
        }
    }
    const std::size_t ch = static_cast<std::size_t>(s.setup.channels), target = s.BatchFrames();
    // A batch gives only the number of its first frame, so its frames must be consecutive. If it
    // holds 0 to 999 and the next frame is 1500, it is sent as it is and a new one begins at 1500.
    if (s.pending && s.pending->first + s.pending->count != first) Flush(s);
    while (n) {
        if (!s.pending) {
            s.pending = std::make_shared<Batch>();
            s.pending->stream = s.kind;
            s.pending->board = w.id_;
            s.pending->channels = static_cast<std::uint16_t>(ch);
            s.pending->first = first;
            s.pending->values.reserve(target * ch);
            // The age counts from the batch's first frames, not from the last ones added.
            s.pendingSince = GetTickCount();
        }
        // Never 0, since a full batch is flushed below. With a target of 32768, 30000 pending and
        // 5000 new frames, 2768 fill the batch and the other 2232 start the next.
        const std::uint32_t k = static_cast<std::uint32_t>(std::min<std::size_t>(target - s.pending->count, n));
        s.pending->values.insert(s.pending->values.end(), values, values + k * ch);
        s.pending->count += k;
        values += k * ch;
        first += k;
        n -= k;
        if (s.pending->count >= target) Flush(s);
    }
}

// Hands the pending batch to the history and the sinks. All of them share the one object, so the
// stream lets go of it first and later frames go into a new one.
void BoardWorker::Impl::Flush(Stream& s) {
    const BatchPtr batch = std::move(s.pending);
    s.pending.reset();
    if (!batch || !batch->count) return;
    const int k = s.kind == StreamKind::Counter ? 0 : 1;
    w.history_[k]->Append(batch);
    std::vector<std::shared_ptr<Sink>> sinks;
    {
        // The list is copied so that Deliver runs without lock_: a slow sink then does not hold up
        // State or Submit, and a sink may call RemoveSink itself. The copied pointers keep the
        // sinks alive; one removed meanwhile may still get this batch.
        std::lock_guard<std::mutex> hold(w.lock_);
        sinks = w.sinks_[k];
    }
    for (const auto& sink : sinks) sink->Deliver(batch);
}

// Moves the events from the library's queues to the worker's list, where other threads fetch them,
// and keeps the counts per queue for the state.
void BoardWorker::Impl::TakeEvents() {
    std::vector<BoardEvent> taken;
    for (int q = 0; q < VELKARON_QUEUE_COUNT; ++q) {
        velkaron::EventQueue queue(w.id_, static_cast<velkaron::Queue>(q));
        // Taken out first, because this call also gives the number arrived; the event is put back
        // in its place behind the older ones below.
        const velkaron::Newest newest = queue.take_newest();
        const auto convert = [q](const velkaron::Event& e) {
            return BoardEvent{q, static_cast<std::uint32_t>(e.message), e.h, e.lparam};
        };
        std::vector<BoardEvent> mine;
        for (const velkaron::Event& e : queue.take_all()) mine.push_back(convert(e));
        if (newest.event) mine.push_back(convert(*newest.event));
        QueueCount& count = queues[q];
        count.arrived = newest.arrived;
        count.taken += mine.size();
        // The newest event stays known for the state after a caller has fetched the list, and
        // through ticks that bring none.
        if (!mine.empty()) count.newest = mine.back();
        taken.insert(taken.end(), mine.begin(), mine.end());
    }
    std::lock_guard<std::mutex> hold(w.lock_);
    for (const BoardEvent& e : taken) {
        // When the list is full the older events stay and the new ones are counted, until a caller
        // empties it.
        if (w.events_.size() < kEventsPerTick) w.events_.push_back(e);
        else ++w.eventsDropped_;
    }
}

json BoardWorker::Impl::StreamState(Stream& s) {
    if (!s.ring) return nullptr;
    const Action& a = s.setup;
    // Read once and used for all the figures below, so that fill, stored and passed_over fit
    // together.
    const velkaron::Counts c = s.ring->Counts();
    const velkaron::RingState ring = s.ring->State();
    // The driver's count after the ring's: it only grows, so it is never
    // behind them.
    std::uint32_t count = 0, carry = 0, pointer = 0;
    // Where the driver gives no write pointer, -1 stands for a failed call, and written, lost and
    // in_flight are reported as null.
    const std::int32_t rc = s.kind == StreamKind::Counter
                                ? Velkaron_CntGetSamplingCount(w.id_, &count, &carry)
                                : (w.drivers_.dioWritePointer
                                       ? w.drivers_.dioWritePointer(w.id_, Velkaron_DirInput, &pointer, &count, &carry)
                                       : -1);
    // Adds the frames stored since the last Take without changing the stream: moving lastTotal
    // here would be a second place that numbers frames.
    const std::uint64_t stored = s.stored + static_cast<std::uint32_t>(c.total - s.lastTotal);
    // The carry counts the wraps of the 32-bit count: carry 1 and count 5 make 4294967301.
    const std::uint64_t written = (static_cast<std::uint64_t>(carry) << 32) | count;
    // While it runs, frames the driver wrote and the ring does not hold yet
    // are in flight (up to a poller pass); once stopped they are lost.
    const bool running = s.state == "running";
    // With 5000 written and 4800 stored this is 200: shown as in_flight while running, and as lost
    // in the other states, overflowed included. The passed_over figure below is separate: frames
    // the ring held but gave to nobody, so 1000 stored, 700 read and 200 unread leave 100.
    const std::uint64_t notStored = written - stored;
    json waves = json::array();
    // A real board gives an empty list, since the condition fails at once.
    for (int ch = 0; s.simulated && ch < a.channels; ++ch) {
        const std::int32_t wave = s.kind == StreamKind::Counter ? kWaves[ch][0] : BSIM_WAVE_SEQUENCE;
        const std::int32_t param = s.kind == StreamKind::Counter ? kWaves[ch][1] : 0;
        waves.push_back({{"wave", wave}, {"name", WaveName(wave)}, {"param", param}});
    }
    json out = {
        {"state", s.state}, {"channels", a.channels}, {"ring_frames", a.ringFrames},
        {"policy", a.policy == RingPolicy::Overwrite ? "overwrite" : "stop_when_full"},
        {"rate", s.simulated ? json(a.rate) : json(nullptr)}, {"waves", waves},
        {"ring", {{"fill", c.fill}, {"fill_fraction", double(c.fill) / a.ringFrames},
                  {"state", RingStateName(static_cast<int>(ring))}}},
        {"frames_per_second", s.fps},
        {"accounting", {{"written", rc == 0 ? json(written) : json(nullptr)}, {"stored", stored}, {"read", s.read},
                        {"unread", c.fill}, {"lost", rc != 0 ? json(nullptr) : json(running ? 0 : notStored)},
                        {"in_flight", rc != 0 ? json(nullptr) : json(running ? notStored : 0)},
                        {"passed_over", stored - s.read - c.fill},
                        {"frames_owed", ring == velkaron::RingState::FramesOwed}}},
        {"check", nullptr}};
    // Only a simulated board has a checker, because only there are the right values known;
    // elsewhere "check" stays null.
    if (s.checker)
        out["check"] = {{"checked", s.checker->checked}, {"lost", s.checker->lost}, {"doubled", s.checker->doubled},
                        {"out_of_order", s.checker->outOfOrder}, {"first_problem", s.checker->firstProblem}};
    if (s.kind == StreamKind::Input) {
        json edges = json::array();
        // Bit 0 comes first. The level is that of the last frame read, and 0 before the first one.
        for (int b = 0; b < 32; ++b)
            edges.push_back({{"bit", b}, {"edges", s.edges[b]}, {"level", s.seen ? (s.last >> b) & 1u : 0u}});
        out["edges"] = edges;
    }
    return out;
}

json BoardWorker::Impl::OutputState() {
    if (!output) return nullptr;
    const Action& a = outputSetup;
    json out = {{"state", outputState}, {"pattern_length", a.pattern.size()},
                {"frames_per_repetition", a.framesPerRepetition}, {"repetitions", a.repetitions},
                {"rate", simulated ? json(a.rate) : json(nullptr)}};
    // Asking for the progress can fail by itself; it is caught here so that the set-up and the
    // rest of the state are still reported.
    try {
        const velkaron::OutputProgress p = output->progress();
        out["count"] = p.count;
        out["repetitions_completed"] = p.repetitions_completed;
        // Worked out for the report only: outputState stays "running" until a stop. With
        // repetitions 0 the output is never shown as done.
        if (outputState == "running" && a.repetitions && p.repetitions_completed >= a.repetitions)
            out["state"] = "done";
    } catch (const std::system_error& e) {
        out["count"] = nullptr;
        out["repetitions_completed"] = nullptr;
        out["progress_error"] = CallFailure("Velkaron_DioGetSampOrGenCount", e.code().value());
    }
    return out;
}

// Builds the whole state afresh, calling the library and the driver, so it runs on the board's
// thread; other threads get the copy kept in state_.
json BoardWorker::Impl::MakeState() {
    json queueStates = json::array();
    for (int q = 0; q < VELKARON_QUEUE_COUNT; ++q) {
        const QueueCount& c = queues[q];
        json newest = nullptr;
        if (c.newest) newest = {{"message", c.newest->message}, {"h", c.newest->h}, {"lparam", c.newest->lparam}};
        queueStates.push_back({{"queue", q}, {"arrived", c.arrived}, {"taken", c.taken}, {"newest", newest}});
    }
    json out = {{"board", w.id_}, {"kind", counter ? "counter" : "dio"}, {"simulated", simulated},
                {"session", w.session_}, {"last_error", lastError}, {"counter", nullptr}, {"input", nullptr},
                {"output", nullptr}, {"events", queueStates}, {"recording", RecordingState()}};
    // If one part throws, it and the parts after it stay null, and the failure shows as last_error
    // in this state only; the lastError member is not changed.
    try {
        out["counter"] = StreamState(sampling);
        out["input"] = StreamState(input);
        out["output"] = OutputState();
    } catch (const std::system_error& e) {
        out["last_error"] = CallFailure(e);
    }
    return out;
}

void BoardWorker::Impl::Tick() {
    const DWORD now = GetTickCount();
    for (Stream* s : {&sampling, &input}) {
        // Each stream has its own mark, because Reset starts it anew; a rate covers at least a
        // second.
        if (now - s->markTick < 1000) continue;
        // Divided by the time that really passed: 21000 frames in 1050 ms are 20000 a second.
        s->fps = double(s->read - s->readAtMark) * 1000.0 / double(now - s->markTick);
        s->readAtMark = s->read;
        s->markTick = now;
    }
    TakeEvents();
    // Made before the lock is taken, so that readers of the state wait for a move and not for
    // driver calls.
    json state = MakeState();
    std::lock_guard<std::mutex> hold(w.lock_);
    w.state_ = std::move(state);
}

// ---- recordings ------------------------------------------------------------------

Answer BoardWorker::Impl::StartRecording(const Action& a) {
    if (recording && recording->state == "recording") return Refusal(409, "wrong_state", "a recording runs already");
    if (!sampling.ring && !input.ring) return Refusal(409, "wrong_state", "nothing is set up to record");
    std::string folder = a.folder;
    // Without a name given, the number goes up until a folder passes the test, for example
    // panel-record-3-1, then panel-record-3-2 for board 3.
    if (folder.empty()) do
            folder = "panel-record-" + std::to_string(w.id_) + "-" + std::to_string(++recordings);
        while (!velkaron_tools::FolderIsEmpty(folder));
    std::string error;
    if (!velkaron_tools::MakeFolders(folder, error)) return Refusal(409, "wrong_state", error);
    // A folder named by the caller is held to the same rule, so a recording never mixes with files
    // already there.
    if (!velkaron_tools::FolderIsEmpty(folder)) return Refusal(409, "wrong_state", "the folder " + folder + " is not empty");
    char full[MAX_PATH] = {};
    GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
    Recording r;
    r.folder = full;
    r.state = "recording";
    r.started = velkaron_tools::UtcStamp();
    for (Stream* s : {&sampling, &input}) {
        if (!s->ring) continue;
        const int k = s->kind == StreamKind::Counter ? 0 : 1;
        const std::string name = (k ? "dio-" : "counter-") + std::to_string(w.id_) + ".npy";
        auto file = std::make_shared<RecordingFile>(r.folder + "\\" + name, name, s->setup.channels);
        // The files are opened before any is attached: on a failure the sinks and the recording
        // before stay as they were.
        if (!file->Open(error)) return Refusal(409, "wrong_state", error);
        r.files.emplace_back(k, file);
    }
    {
        // Batches are delivered on this same thread, so both files join between two batches. A
        // batch already being filled goes into the file whole, with its frames from before the
        // command.
        std::lock_guard<std::mutex> hold(w.lock_);
        for (const auto& f : r.files) w.sinks_[f.first].push_back(f.second);
    }
    recording = std::move(r);
    return Answer{200, json{{"ok", true}}};
}

// Ends the recording and writes its summary. The callers check that one is running, since
// `recording` is used here without a test.
void BoardWorker::Impl::StopRecording() {
    {
        // Detached before Finish, so no batch reaches a file that is being closed; delivery
        // happens on this thread and cannot be under way now.
        std::lock_guard<std::mutex> hold(w.lock_);
        for (const auto& f : recording->files) {
            auto& list = w.sinks_[f.first];
            list.erase(std::remove(list.begin(), list.end(), f.second), list.end());
        }
    }
    for (const auto& f : recording->files) f.second->Finish();
    recording->ended = velkaron_tools::UtcStamp();
    // Taken after Finish and the end time, so the files' figures are final; its state still reads
    // "recording" and is replaced below.
    json run = RecordingState();
    bool failed = false;
    for (const json& f : run["files"]) failed = failed || !f["error"].is_null();
    recording->state = failed ? "failed" : "done";
    run["state"] = recording->state;
    run["board"] = w.id_;
    std::string error;
    // If the summary cannot be written the recording counts as failed, even when its data files
    // are complete.
    if (!velkaron_tools::WriteJsonFile(recording->folder + "\\run.json", run, error)) {
        recording->state = "failed";
        lastError = {{"call", "run.json"}, {"message", error}};
    }
}

// Null until the first recording; `ended` is null while one runs.
json BoardWorker::Impl::RecordingState() const {
    if (!recording) return nullptr;
    json files = json::array();
    for (const auto& f : recording->files) files.push_back(f.second->Accounting());
    return {{"state", recording->state}, {"folder", recording->folder}, {"started", recording->started},
            {"ended", recording->ended.empty() ? json(nullptr) : json(recording->ended)}, {"files", files}};
}

// ---- the worker ----------------------------------------------------------------

BoardWorker::BoardWorker(const Action& r, const record::Drivers& drivers)
    : id_(r.board), kind_(r.kind), session_(r.session), drivers_(drivers) {
    // An auto-reset event: a SetEvent that comes while the thread is busy stays set until its next
    // wait, so no job is left lying.
    wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    history_[0] = std::make_unique<panel::History>(kHistoryFrames);
    history_[1] = std::make_unique<panel::History>(kHistoryFrames);
}

// Joining waits for Run to return, which after a successful registration happens only through
// Release; without it this would wait for good.
BoardWorker::~BoardWorker() {
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
        thread_.detach(); // the last holder let go on the board's own thread, which is ending
    else if (thread_.joinable())
        thread_.join();
    CloseHandle(wake_);
}

// To be called once. `registered` is called on the new thread with the outcome of the
// registration; if that failed, the thread ends right after.
void BoardWorker::Start(Reply registered) { thread_ = std::thread([this, registered] { Run(registered); }); }

// Hands a job to the board's thread, from any thread; jobs run in the order posted. The event is
// set after the lock is let go, so the woken thread does not run into it.
void BoardWorker::Post(std::function<void(Impl&)> job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(std::move(job));
    }
    SetEvent(wake_);
}

void BoardWorker::Submit(const Action& action, Reply reply) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (releasing_) {
            // Called on the submitting thread with lock_ held, so `reply` must not call back into
            // this worker. Otherwise it is called on the board's thread, without the lock.
            reply(Refusal(404, "unknown_board", "board " + std::to_string(id_) + " is being released"));
            return;
        }
    }
    Post([action, reply](Impl& m) {
        Answer a = m.Execute(action);
        // Built after the command, so the answer shows its effect.
        json state = m.MakeState();
        {
            std::lock_guard<std::mutex> hold(m.w.lock_);
            // Published at once, so that State agrees with the answer without waiting for the next
            // tick.
            m.w.state_ = state;
        }
        if (a.status == 200) a.body["board"] = std::move(state);
        reply(std::move(a));
    });
}

void BoardWorker::Release(std::function<void()> done) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Only the first call counts; a later one returns without calling its `done`.
        if (releasing_) return;
        releasing_ = true;
    }
    Post([done](Impl& m) {
        // The sinks are still attached here, so they get the frames drained at the end before they
        // are told it is over.
        m.EndAll();
        std::vector<std::shared_ptr<Sink>> sinks;
        {
            std::lock_guard<std::mutex> hold(m.w.lock_);
            for (auto& list : m.w.sinks_) {
                sinks.insert(sinks.end(), list.begin(), list.end());
                list.clear();
            }
        }
        // Called on copies and without the lock, as in Flush, so that Ended may call into the
        // worker.
        for (const auto& s : sinks) s->Ended();
        done();
    });
}

void BoardWorker::Run(Reply registered) {
    // On this thread's stack, because the board has to be registered, used and released on one
    // thread.
    Impl m(*this);
    Answer a = m.Register();
    if (a.status == 200) {
        std::lock_guard<std::mutex> hold(lock_);
        // In place before the answer goes out, so a client that asks for the state right after it
        // finds one.
        state_ = m.MakeState();
        a.body["board"] = state_;
    }
    // Read before the answer is moved away.
    const bool ok = a.status == 200;
    registered(std::move(a));
    if (!ok) return;
    DWORD lastTick = GetTickCount();
    for (bool ended = false; !ended;) {
        // Wakes for a job or a window message, and after 2 ms in any case, since the rings are
        // polled and do not signal new frames here.
        MsgWaitForMultipleObjects(1, &wake_, FALSE, 2, QS_ALLINPUT);
        // The notification windows belong to this thread; without the pump their messages would
        // not be delivered and the event queues would stay empty.
        velkaron_tools::PumpWaitingMessages();
        std::deque<std::function<void(Impl&)>> jobs;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // The whole queue is taken in one go and run without the lock, which the jobs take
            // themselves.
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) {
            job(m);
            if (!m.counter && !m.dio) ended = true;
        }
        // Nothing is left to read once the board is released.
        if (ended) break;
        try {
            m.ReadStream(m.sampling);
            m.ReadStream(m.input);
            if (GetTickCount() - lastTick >= kTickMs) {
                lastTick = GetTickCount();
                m.Tick();
            }
        } catch (const std::system_error& e) {
            // A failed read or tick does not end the worker: it is shown as last_error, and the
            // next turn tries again.
            m.lastError = CallFailure(e);
        } catch (const std::exception& e) {
            m.lastError = {{"call", "panel"}, {"message", e.what()}};
        }
    }
}

bool BoardWorker::AddSink(StreamKind stream, std::shared_ptr<Sink> sink) {
    std::lock_guard<std::mutex> hold(lock_);
    // Release has emptied the lists or is about to; a sink added after that would never hear
    // Ended, so the caller is told at once.
    if (releasing_) return false;
    sinks_[stream == StreamKind::Counter ? 0 : 1].push_back(std::move(sink));
    return true;
}

// Finds the sink by its address and does nothing if it is not in the list. It does not call Ended,
// and a batch being delivered at this moment may still arrive.
void BoardWorker::RemoveSink(StreamKind stream, const Sink* sink) {
    std::lock_guard<std::mutex> hold(lock_);
    auto& list = sinks_[stream == StreamKind::Counter ? 0 : 1];
    list.erase(std::remove_if(list.begin(), list.end(), [sink](const auto& s) { return s.get() == sink; }),
               list.end());
}

std::vector<BatchPtr> BoardWorker::History(StreamKind stream) const {
    // Taken without lock_: the two history pointers are set in the constructor and not changed
    // afterwards.
    return history_[stream == StreamKind::Counter ? 0 : 1]->Snapshot();
}

json BoardWorker::State() const {
    std::lock_guard<std::mutex> hold(lock_);
    // A copy of the state last published by a command or a tick, so it can be some 200 ms old;
    // asking for it makes no driver call.
    return state_;
}

// Gives each event to one caller only: the list and the dropped count are emptied together under
// the lock, so `dropped` belongs to the stretch since the last call.
std::vector<BoardEvent> BoardWorker::TakeEvents(std::uint64_t& dropped) {
    std::lock_guard<std::mutex> hold(lock_);
    dropped = eventsDropped_;
    eventsDropped_ = 0;
    std::vector<BoardEvent> out;
    out.swap(events_);
    return out;
}

} // namespace panel
