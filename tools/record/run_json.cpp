#include "run_json.h"

#include <windows.h>

#include <cstdio>

#include "board_kinds.h"

namespace record {

namespace {

// The fields of one JSON object, each on its own line at `indent`.
class Fields {
public:
    explicit Fields(int indent) : pad_(static_cast<size_t>(indent), ' ') {}
    void Add(const char* key, const std::string& value) {
        text_ += (text_.empty() ? "" : ",\n") + pad_ + "\"" + key + "\": " + value;
    }
    void Add(const char* key, double value) { Add(key, JsonNumber(value)); }
    std::string Object() const { return "{\n" + text_ + "\n" + pad_.substr(2) + "}"; }

private:
    std::string pad_, text_;
};

std::string Count(uint64_t n) { return std::to_string(n); }

std::string MomentJson(const Checkpoint& c, const Acquisitions& acqs) {
    std::string frames;
    for (size_t k = 0; k < acqs.size() && k < c.frames.size(); ++k)
        frames += std::string(k ? ", " : "") + JsonString(acqs[k]->name) + ": " + Count(c.frames[k]);
    return "{\"t\": " + JsonNumber(c.at) + ", \"utc\": " + JsonString(c.utc) +
           ", \"counter\": " + std::to_string(c.counter) + ", \"frames\": {" + frames + "}}";
}

std::string CheckpointsJson(const RunRecord& run, const Acquisitions& acqs) {
    std::string list = "[";
    for (size_t i = 0; i < run.checkpoints.size(); ++i)
        list += std::string(i ? "," : "") + "\n    " + MomentJson(run.checkpoints[i], acqs);
    return list + (run.checkpoints.empty() ? "]" : "\n  ]");
}

std::string GapsJson(const Acquisition& a) {
    std::string list = "[";
    for (size_t g = 0; g < a.gaps.size(); ++g) {
        const Gap& gap = a.gaps[g];
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s\n        {\"file_frame\": %llu, \"board_frame\": %llu, \"frames_lost\": %llu, "
                      "\"at_s\": %.3f, \"paused_s\": %.4f}",
                      g ? "," : "", static_cast<unsigned long long>(gap.fileFrame),
                      static_cast<unsigned long long>(gap.boardFrame), static_cast<unsigned long long>(gap.frames),
                      gap.at, gap.paused);
        list += text;
    }
    return list + (a.gaps.empty() ? "]" : "\n      ]");
}

std::string SimulatedInputs(const Acquisition& a) {
    std::string list = "[";
    for (int c = 0; c < a.spec.channels; ++c)
        list += std::string(c ? ", " : "") + "{\"channel\": " + JsonNumber(c) +
                ", \"wave\": \"sequence\", \"param\": " + JsonNumber(a.waveParam) + "}";
    return list + "]";
}

// One acquisition's object; the caller holds its gaps' lock.
std::string AcquisitionJson(const Config& config, const Acquisition& a) {
    const bool sim = a.rate > 0;
    Fields f(6);
    f.Add("name", JsonString(a.name));
    f.Add("kind", JsonString(a.ops->description));
    f.Add("board_id", a.spec.id);
    f.Add("channels", a.spec.channels);
    f.Add("simulated", sim ? "true" : "false");
    f.Add(a.ops->rateKey, sim ? JsonNumber(a.rate) : "null");
    f.Add("ring_frames", a.ringFrames);
    f.Add("block_bytes", Count(a.blockBytes));
    f.Add("policy", JsonString("stop_when_full"));
    f.Add("npy", JsonString(a.npyName));
    f.Add("npy_layout", JsonString("frames x channels, int32, little-endian"));
    f.Add("csv", a.csvName.empty() ? "null" : JsonString(a.csvName));
    f.Add("csv_every", config.csvEvery);
    f.Add("events", JsonString(a.eventsName));
    if (sim) {
        f.Add("channel_inputs", SimulatedInputs(a));
        f.Add("param", JsonString(std::string("the simulated wave's constant: value = ") + a.ops->waveText +
                                  "; the board id x 2^24, so each board's values differ"));
    }
    f.Add("frames_written", Count(a.written));
    f.Add("frames_at_last_checkpoint", Count(a.checkpointFrames));
    f.Add("board_frames", Count(a.boardFrames));
    f.Add("stored_frames", Count(a.stored));
    f.Add("lost_frames", Count(a.lost));
    f.Add("not_drained_frames", Count(a.notDrained));
    f.Add("accounting",
          JsonString("board_frames (the driver's running count, last asked) = stored_frames (the library's "
                     "ring total) + lost_frames at the end; frames_written = stored_frames - "
                     "not_drained_frames when no write failed"));
    f.Add("gap_count", Count(a.gapCount));
    f.Add("gaps", GapsJson(a));
    f.Add("events_taken", Count(a.eventsTaken));
    f.Add("call_error", a.callFailure.Noted() ? JsonString(a.callFailure.Text()) : "null");
    f.Add("write_error", a.writeFailure.Noted() ? JsonString(a.writeFailure.Text()) : "null");
    return f.Object();
}

std::string FileList(const Acquisitions& acqs) {
    std::string list = "[" + JsonString("run.json");
    for (const auto& a : acqs) {
        list += ", " + JsonString(a->npyName);
        if (!a->csvName.empty()) list += ", " + JsonString(a->csvName);
        list += ", " + JsonString(a->eventsName);
    }
    return list + "]";
}

} // namespace

Checkpoint CheckpointNow(double at, const Acquisitions& acqs) {
    Checkpoint c;
    c.at = at;
    c.utc = UtcNow();
    c.counter = CounterNow();
    for (const auto& a : acqs) c.frames.push_back(a->checkpointFrames);
    return c;
}

std::string RunJsonText(const Config& config, const Drivers& drivers, const Acquisitions& acqs,
                        const RunRecord& run) {
    std::string list = "[";
    uint64_t lostAll = 0, gapsAll = 0;
    for (size_t k = 0; k < acqs.size(); ++k) {
        Acquisition& a = *acqs[k];
        std::lock_guard<std::mutex> lock(a.gapsLock);
        lostAll += a.lost;
        gapsAll += a.gapCount;
        list += std::string(k ? ", " : "") + AcquisitionJson(config, a);
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const bool ended = !run.ended.utc.empty();
    Fields f(2);
    f.Add("recorder", JsonString("velkaron-record"));
    f.Add("command", JsonString(config.command));
    f.Add("state", JsonString(run.state));
    f.Add("start_time_utc", JsonString(run.started.utc));
    f.Add("end_time_utc", ended ? JsonString(run.ended.utc) : "null");
    f.Add("seconds_requested", config.seconds > 0 ? JsonNumber(config.seconds) : "null");
    f.Add("seconds_recorded", run.seconds);
    f.Add("counter_frequency_hz", std::to_string(frequency.QuadPart));
    f.Add("start", MomentJson(run.started, acqs));
    f.Add("end", ended ? MomentJson(run.ended, acqs) : "null");
    f.Add("checkpoint_every_s", config.checkpointSeconds);
    f.Add("checkpoint_count", Count(run.checkpointCount));
    f.Add("checkpoints", CheckpointsJson(run, acqs));
    f.Add("checkpoints_note",
          JsonString("the last checkpoints; at each, every .npy header was rewritten with the frames it names, "
                     "so an interrupted recording loads up to its last checkpoint; utc is the wall clock, "
                     "counter the performance counter (counter_frequency_hz ticks a second) at that moment"));
    f.Add("acquisitions", list + "]");
    f.Add("gaps_note", JsonString("a gap: the ring filled (or the driver lapped its buffer) and the board was "
                                  "stopped; file_frame is the .npy row after which the board_frame's "
                                  "frames_lost frames are missing, paused_s how long the board was stopped"));
    f.Add("lost_frames", Count(lostAll));
    f.Add("gap_count", Count(gapsAll));
    f.Add("simulated_drivers", JsonString(std::string(drivers.CounterSimulated() ? "KCNT.DLL " : "") +
                                          (drivers.DioSimulated() ? "KDIO.DLL" : "")));
    f.Add("files", FileList(acqs));
    f.Add("exit_code", run.exitCode < 0 ? "null" : JsonNumber(run.exitCode));
    f.Add("exit_meaning", run.exitCode < 0 ? "null" : JsonString(ExitMeaning(run.exitCode)));
    return f.Object() + "\n";
}

} // namespace record
