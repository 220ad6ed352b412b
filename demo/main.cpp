// Velkaron demo host: registers a counter board and a digital I/O board on
// this thread, runs one acquisition of each kind against the simulated
// boards while this thread pumps the board windows' messages, checks every
// frame, and writes the counter frames (CSV and .npy), the run's metadata
// (JSON) and a plot (SVG).
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "counter_run.h"
#include "data_files.h"
#include "dio_run.h"
#include "host.h"
#include "options.h"
#include "results.h"
#include "summary.h"
#include "svg_plot.h"
#include "boardsim.h"
#include "tool_output.h"
#include "velkaron.h"

#include <nlohmann/json.hpp>

namespace {

constexpr int16_t kCounterId = 1;
constexpr int16_t kDioId = 2;

const char* MarkName(demo::MarkKind kind) {
    using demo::MarkKind;
    switch (kind) {
    case MarkKind::SamplingCount: return "sampling_count";
    case MarkKind::CountUp: return "count_up";
    case MarkKind::Timer: return "timer";
    default: return "sampling_stop";
    }
}

// What a wave's param means, for the sidecar.
const char* ParamMeaning(int32_t wave) {
    switch (wave) {
    case BSIM_WAVE_PULSES: return "pulses per frame x 65536 (value = floor(frame x param / 65536))";
    case BSIM_WAVE_SWEEP: return "frames of one sweep: the pulse rate rises from 0 to 1 a frame and falls back";
    case BSIM_WAVE_UPDOWN: return "frames of one leg: the position steps up param frames, then down as long";
    case BSIM_WAVE_CONSTANT: return "the value itself";
    case BSIM_WAVE_RAMP: return "the step per frame (value = frame x param)";
    default: return "added to the running value index (frame x channels + channel)";
    }
}

const char* WaveName(int32_t wave) {
    switch (wave) {
    case BSIM_WAVE_PULSES: return "pulses";
    case BSIM_WAVE_SWEEP: return "sweep";
    case BSIM_WAVE_UPDOWN: return "updown";
    case BSIM_WAVE_CONSTANT: return "constant";
    case BSIM_WAVE_RAMP: return "ramp";
    default: return "sequence";
    }
}

// The sidecar: what a reader of the .npy and CSV files needs to know.
nlohmann::ordered_json Metadata(const demo::CounterRun& run, const demo::DataFiles& files,
                                const demo::Options& options) {
    using namespace demo;
    // The files by their names in the folder.
    const auto name = [&files](const std::string& path) { return path.substr(files.folder.size() + 1); };
    nlohmann::ordered_json j;
    j["rate_frames_per_s"] = run.rate;
    j["channels"] = run.channels;
    j["start_time_utc"] = run.startTime;
    j["seconds_requested"] = options.seconds;
    j["seconds_sampled"] = std::round(run.seconds * 1e6) / 1e6; // to the microsecond
    j["frames"] = run.framesRead;
    j["ring_frames"] = run.ringCapacity;
    j["policy"] = "stop_when_full";
    j["npy"] = name(files.npy);
    j["npy_layout"] = "frames x channels, int32, little-endian";
    j["csv"] = name(files.csv);
    j["csv_every"] = files.csvEvery;
    j["channel_inputs"] = nlohmann::ordered_json::array();
    for (int c = 0; c < run.channels; ++c) {
        const int32_t wave = run.checker.model.wave[c];
        j["channel_inputs"].push_back({{"channel", c},
                                       {"wave", WaveName(wave)},
                                       {"param", run.checker.model.param[c]},
                                       {"param_meaning", ParamMeaning(wave)}});
    }
    j["sampling_count_every_frames"] = run.samplingCountEvery;
    j["timer_period_ms"] = kCounterTimerMs;
    j["events"] = nlohmann::ordered_json::array();
    for (const auto& mark : run.marks) j["events"].push_back({{"kind", MarkName(mark.kind)}, {"frame", mark.frame}});
    j["event_frame"] = "the frame count the event reports; timer events: the frames read when the event was taken";
    j["param_note"] = "param is the simulated input's setting: its meaning depends on the wave (param_meaning)";
    // The files of this run, so none of an earlier run passes for one of them.
    j["files"] = {name(files.npy), name(files.csv), name(files.json), name(files.svg)};
    return j;
}

} // namespace

int main() {
    using namespace demo;
    Options options;
    std::string error;
    // Redirected, the lines end in "\n" alone.
    velkaron_tools::PrepareStandardStreams();
    if (!ParseOptions(options, error)) {
        velkaron_tools::ErrorLine(kToolName, error);
        Err("Try '%s --help'.", CommandName().c_str());
        return 2;
    }
    if (options.help) {
        velkaron_tools::WriteLine(stdout, Usage(CommandName()));
        return 0;
    }
    // The output folder and files first: a folder that cannot take them is
    // reported before the run, not after it.
    DataFiles files;
    if (!files.Open(options.out, options.channels, options.csvEvery, error)) {
        velkaron_tools::ErrorLine(kToolName, error);
        return 2;
    }

    // Both boards are registered here, so their windows' messages are
    // dispatched by this thread's pump.
    int32_t counterWindow = 0, dioWindow32 = 0;
    if (!Check("Velkaron_Init", Velkaron_Init(kCounterId, &counterWindow, 64, 1024, 16))) return 1;
    if (!Check("Velkaron_DioInit", Velkaron_DioInit(kDioId, &dioWindow32, 64, 256, 64))) {
        Velkaron_Term(kCounterId);
        return 1;
    }
    HWND dioWindow = nullptr;
    Check("Velkaron_GetWinHandle", Velkaron_GetWinHandle(kDioId, &dioWindow));
    Out("Registered counter board %d and digital I/O board %d", kCounterId, kDioId);
    Out("  (board windows 0x%lX and 0x%lX)", static_cast<unsigned long>(counterWindow),
        static_cast<unsigned long>(dioWindow32));

    CounterRun counter;
    NewestRun newest;
    DioRun dio;
    RunCounterStream(kCounterId, options, files, counter);
    RunNewestReads(kCounterId, options, newest);
    if (dioWindow) {
        RunDioInput(kDioId, dioWindow, options, dio.input);
        RunDioOutput(kDioId, dioWindow, dio.output);
        RunEdges(kDioId, dioWindow, dio);
        TallyDioQueues(kDioId, dio);
        Check("DioNotifyTransfer", DioNotifyTransfer(kDioId, nullptr));
    }

    // Nothing runs any more: release the storage and the boards.
    Check("Velkaron_DioDmTerm", Velkaron_DioDmTerm(kDioId, Velkaron_DioTermInput | Velkaron_DioTermOutput));
    Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(kCounterId));
    PumpWaitingMessages();
    Check("Velkaron_Term", Velkaron_Term(kDioId));
    Check("Velkaron_Term", Velkaron_Term(kCounterId));
    Out("Boards released");

    bool written = files.Finish();
    written = files.WriteJson(Metadata(counter, files, options)) && written;
    written = files.WriteSvg(CounterSvg(counter, dio, kCounterTimerMs)) && written;
    if (!written) Fail("writing the output files");

    PrintSummary(counter, newest, dio, files, written, FailureCount());
    std::fflush(stdout);
    return FailureCount() == 0 ? 0 : 1;
}
