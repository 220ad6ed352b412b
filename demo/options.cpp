#include "options.h"

#include <windows.h>

#include "tool_options.h"
#include "unicode_names.h"

namespace demo {

namespace {

constexpr double kMaxSeconds = 60.0;
constexpr uint32_t kMaxRate = 10000000;
constexpr uint32_t kMaxCsvEvery = 1000000000;

velkaron_tools::OptionTable Table(Options& o) {
    using namespace velkaron_tools;
    return {
        Number("--seconds", "S", "length of the counter run", 0.1, kMaxSeconds, o.seconds),
        Integer("--rate", "R", "counter frames per second", 10, kMaxRate, o.rate),
        Integer("--channels", "C", "counter channels", 1, 8, o.channels)
            .Note("R x C is at most " + std::to_string(kMaxValuesPerSecond) + " values per second"),
        PathName("--out", "DIR", "folder for the files", o.out)
            .Default("demo-out, in the current folder")
            .Note("created if missing, checked before the run"),
        Integer("--csv-every", "N", "one CSV row every N frames", 1, kMaxCsvEvery, o.csvEvery)
            .Default("every frame")
            .Note("needed when the run has more than " + std::to_string(kMaxCsvRows) + " frames"),
        Flag("--help", "this text", o.help),
    };
}

// The checks across options: what the ring, the .npy file and the CSV can
// take.
bool CheckSizes(const Options& options, std::string& error) {
    const uint64_t valuesPerSecond = static_cast<uint64_t>(options.rate) * options.channels;
    if (valuesPerSecond > kMaxValuesPerSecond) {
        error = "--rate x --channels is " + std::to_string(valuesPerSecond) + " values/s; at most " +
                std::to_string(kMaxValuesPerSecond) + " are accepted";
        return false;
    }
    const uint64_t frames = static_cast<uint64_t>(options.rate * options.seconds);
    if (frames * options.channels * 4 > kMaxNpyBytes) {
        error = "--rate x --seconds x --channels would write " + std::to_string(frames * options.channels * 4 >> 20) +
                " MiB of frames; at most " + std::to_string(kMaxNpyBytes >> 20) + " MiB are accepted";
        return false;
    }
    if (options.csvEvery == 0 && frames > kMaxCsvRows) {
        error = "the CSV would hold " + std::to_string(frames) + " rows (at most " + std::to_string(kMaxCsvRows) +
                "); pass --csv-every N for one row in N frames (the .npy file keeps every frame)";
        return false;
    }
    return true;
}

} // namespace

bool ParseOptions(Options& options, std::string& error) {
    if (!velkaron_tools::ParseCommandLine(Table(options), error)) return false;
    return options.help || CheckSizes(options, error);
}

std::string Usage(const std::string& program) {
    Options defaults;
    return velkaron_tools::UsageText(
        program, Table(defaults),
        "Runs a whole acquisition against the simulated boards: a counter board\n"
        "streams C channels at R frames/s for S seconds (oldest-first reads), a\n"
        "short overwrite run shows newest-frame reads, then a digital I/O board\n"
        "runs an input acquisition, an output pattern with repetitions and input\n"
        "edge events. Every frame is checked against the simulated inputs.",
        "Files: counter.csv (or counter_everyN.csv), counter.npy (every frame,\n"
        "frames x channels, int32), counter.json (the run's metadata and events)\n"
        "and counter.svg (the plot).\n"
        "\n"
        "Exit code: 0 all checks passed; 1 a call failed or a frame was lost,\n"
        "doubled or out of order; 2 bad options or an unwritable folder.");
}

std::string CommandName() {
    wchar_t name[128];
    const DWORD n = GetEnvironmentVariableW(L"VELKARON_DEMO_COMMAND", name, 128);
    return n > 0 && n < 128 ? velkaron_tools::WideToUtf8(std::wstring(name, n)) : "velkaron_demo.exe";
}

} // namespace demo
