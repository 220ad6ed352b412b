#include "run_json.h"

#include <windows.h>

#include "board_kinds.h"
#include "tool_output.h"

namespace record {

namespace {

using Json = nlohmann::ordered_json;

Json MomentJson(const Checkpoint& c, const Acquisitions& acqs) {
    Json frames = Json::object();
    for (size_t k = 0; k < acqs.size() && k < c.frames.size(); ++k) frames[acqs[k]->name] = c.frames[k];
    return {{"t", c.at}, {"utc", c.utc}, {"counter", c.counter}, {"frames", frames}};
}

Json GapsJson(const Acquisition& a) {
    Json list = Json::array();
    for (const Gap& g : a.gaps)
        list.push_back({{"file_frame", g.fileFrame}, {"board_frame", g.boardFrame}, {"frames_lost", g.frames},
                        {"at_s", g.at}, {"paused_s", g.paused}});
    return list;
}

// The board's rate as run.json states it: the simulated one, else the
// user's (--board-rate), else unknown.
Json BoardRate(const Config& config, const Acquisition& a) {
    if (a.rate > 0) return a.rate;
    if (config.boardRate > 0) return config.boardRate;
    return nullptr;
}

// One acquisition's object; the caller holds its gaps' lock.
Json AcquisitionJson(const Config& config, const Acquisition& a) {
    const bool sim = a.rate > 0;
    Json j;
    j["name"] = a.name;
    j["kind"] = a.ops->description;
    j["board_id"] = a.spec.id;
    j["channels"] = a.spec.channels;
    j["simulated"] = sim;
    j[a.ops->rateKey] = sim ? Json(a.rate) : Json(nullptr);
    j["board_rate_hz"] = BoardRate(config, a);
    j["ring_frames"] = a.ringFrames;
    j["block_bytes"] = a.blockBytes;
    j["policy"] = "stop_when_full";
    j["npy"] = a.npyName;
    j["npy_layout"] = "frames x channels, int32, little-endian";
    j["csv"] = a.csvName.empty() ? Json(nullptr) : Json(a.csvName);
    j["csv_every"] = config.csvEvery;
    j["events"] = a.eventsName;
    if (sim) {
        Json inputs = Json::array();
        for (int c = 0; c < a.spec.channels; ++c)
            inputs.push_back({{"channel", c}, {"wave", "sequence"}, {"param", a.waveParam}});
        j["channel_inputs"] = inputs;
        j["param"] = std::string("the simulated wave's constant: value = ") + a.ops->waveText +
                     "; the board id x 2^24, so each board's values differ";
    }
    j["frames_written"] = a.written.load();
    j["frames_at_last_checkpoint"] = a.checkpointFrames.load();
    j["board_frames"] = a.boardFrames.load();
    j["stored_frames"] = a.stored.load();
    j["lost_frames"] = a.lost.load();
    j["not_drained_frames"] = a.notDrained.load();
    j["accounting"] = "board_frames (the driver's running count, last asked) = stored_frames (the library's ring "
                      "total) + lost_frames at the end; frames_written = stored_frames - not_drained_frames when "
                      "no write failed";
    j["gap_count"] = a.gapCount;
    j["gaps"] = GapsJson(a);
    j["events_taken"] = a.eventsTaken;
    j["call_error"] = a.callFailure.Noted() ? Json(a.callFailure.Text()) : Json(nullptr);
    j["write_error"] = a.writeFailure.Noted() ? Json(a.writeFailure.Text()) : Json(nullptr);
    return j;
}

Json FileList(const Acquisitions& acqs) {
    Json list = {"run.json"};
    for (const auto& a : acqs) {
        list.push_back(a->npyName);
        if (!a->csvName.empty()) list.push_back(a->csvName);
        list.push_back(a->eventsName);
    }
    return list;
}

constexpr const char* kTimeNote =
    "start, end and each checkpoint pair the wall clock (utc) and the performance counter (counter, "
    "counter_frequency_hz ticks a second) with each .npy's frames at that moment; with board_rate_hz, row r "
    "of a .npy without gaps lies r / board_rate_hz seconds after the start (docs/recorder.md)";

} // namespace

Checkpoint CheckpointNow(double at, const Acquisitions& acqs) {
    Checkpoint c;
    c.at = at;
    c.utc = velkaron_tools::UtcStamp();
    c.counter = CounterNow();
    for (const auto& a : acqs) c.frames.push_back(a->checkpointFrames);
    return c;
}

nlohmann::ordered_json RunJson(const Config& config, const Drivers& drivers, const Acquisitions& acqs,
                               const RunRecord& run) {
    Json list = Json::array();
    uint64_t lostAll = 0, gapsAll = 0;
    for (const auto& a : acqs) {
        std::lock_guard<std::mutex> lock(a->gapsLock);
        lostAll += a->lost;
        gapsAll += a->gapCount;
        list.push_back(AcquisitionJson(config, *a));
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const bool ended = !run.ended.utc.empty();
    Json checkpoints = Json::array();
    for (const Checkpoint& c : run.checkpoints) checkpoints.push_back(MomentJson(c, acqs));
    Json j;
    j["recorder"] = "velkaron-record";
    j["command"] = config.command;
    j["state"] = run.state;
    j["start_time_utc"] = run.started.utc;
    j["end_time_utc"] = ended ? Json(run.ended.utc) : Json(nullptr);
    j["seconds_requested"] = config.seconds > 0 ? Json(config.seconds) : Json(nullptr);
    j["seconds_recorded"] = run.seconds;
    j["counter_frequency_hz"] = frequency.QuadPart;
    j["start"] = MomentJson(run.started, acqs);
    j["end"] = ended ? MomentJson(run.ended, acqs) : Json(nullptr);
    j["time_note"] = kTimeNote;
    j["checkpoint_every_s"] = config.checkpointSeconds;
    j["checkpoint_count"] = run.checkpointCount;
    j["checkpoints"] = checkpoints;
    j["checkpoints_note"] = "the last checkpoints; at each, every .npy header was rewritten with the frames it "
                            "names, so an interrupted recording loads up to its last checkpoint";
    j["acquisitions"] = list;
    j["gaps_note"] = "a gap: the ring filled (or the driver lapped its buffer) and the board was stopped; "
                     "file_frame is the .npy row after which the board_frame's frames_lost frames are missing, "
                     "paused_s how long the board was stopped";
    j["lost_frames"] = lostAll;
    j["gap_count"] = gapsAll;
    j["simulated_drivers"] = std::string(drivers.CounterSimulated() ? "KCNT.DLL " : "") +
                             (drivers.DioSimulated() ? "KDIO.DLL" : "");
    j["files"] = FileList(acqs);
    j["exit_code"] = run.exitCode < 0 ? Json(nullptr) : Json(run.exitCode);
    j["exit_meaning"] = run.exitCode < 0 ? Json(nullptr) : Json(ExitMeaning(run.exitCode));
    return j;
}

} // namespace record
