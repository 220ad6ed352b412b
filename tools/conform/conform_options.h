// Command-line options of the conformance kit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool_options.h"

namespace conform {

// The environment variable through which the kit tells a driver tap where
// to record the run (set before the library and the drivers are loaded; an
// empty value asks for no recording), and the recording's default name in
// the report folder.
constexpr const char* kRecordingVariable = "VELKARON_TAP_FILE";
constexpr const char* kDefaultRecordingName = "conform-recording.vtap";
constexpr const char* kReportTextName = "conform-report.txt";
constexpr const char* kReportJsonName = "conform-report.json";
// A replay of a recording writes its report under these names, so that the
// report that came with the recording stays as it was.
constexpr const char* kReplayTextName = "conform-replay.txt";
constexpr const char* kReplayJsonName = "conform-replay.json";

// Exit codes.
enum ExitCode : int {
    kExitPass = 0,        // every check passed (skipped ones are listed)
    kExitDiffers = 1,     // at least one check differs
    kExitBadOptions = 2,  // nothing was touched
    kExitNotLoaded = 3,   // the library or a driver not loaded, or a board not registered
    kExitInterrupted = 4, // Ctrl-C: boards stopped and released, report written
    kExitReportFailed = 5 // the report could not be written
};

struct Options {
    bool counter = false;
    int16_t counterId = 0;
    int16_t channels = 1;
    bool dio = false;
    int16_t dioId = 0;
    std::string out = "conform-report";
    double simRate = 200000.0; // frames (values) per second, simulated boards only
    bool record = true;
    std::string recordFile; // empty: <out>/kDefaultRecordingName
    // Put the driver tap in front of the drivers for this run (the program
    // does; the kit's library, linked into other programs, does not).
    bool arrangeTap = false;
    bool help = false;
};

constexpr int16_t kMaxChannels = velkaron_tools::kMaxCounterChannels;
constexpr double kMinSimRate = 1000.0;
constexpr double kMaxSimRate = 10000000.0;

// Parses the arguments after the program's name (UTF-8), in the tools' one
// dialect (--x value, --x=value, each at most once). True on success
// (`help` may be set); otherwise `error` says what was wrong. Touches
// nothing but its outputs.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
// The usage text, lines within 79 columns, the limits from the option table.
std::string Usage();
// Where the recording goes when recording is on.
std::string RecordingPath(const Options& options);

} // namespace conform
