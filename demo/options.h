// Command-line options of the demo.
#pragma once

#include <cstdint>
#include <string>

namespace demo {

struct Options {
    double seconds = 3.0;     // length of the main counter run
    uint32_t rate = 100000;   // counter frames per second
    int channels = 3;         // counter channels per frame, 1..8
    std::string out = "demo-out";  // relative: from the folder the demo runs in
    uint32_t csvEvery = 0;    // CSV row every N frames; 0: not given (every frame)
    bool help = false;
};

// Values per second the demo accepts at most (rate x channels): the ring
// and the driver buffer hold one second of them.
constexpr uint64_t kMaxValuesPerSecond = 40000000;
// Frames the CSV may hold when --csv-every is not given.
constexpr uint64_t kMaxCsvRows = 2000000;
// Bytes the .npy file of every frame may take.
constexpr uint64_t kMaxNpyBytes = 2ull << 30;

// Parses the command line. Returns true on success (help may be set); on
// failure `error` says what was wrong.
bool ParseOptions(Options& options, std::string& error);
// The --help text, naming `program` as the command.
std::string Usage(const std::string& program);
// How the user starts the demo, for messages ("bash scripts/demo.sh" when
// started by that script).
std::string CommandName();

} // namespace demo
