/*
 * Turns the command line into Options and refuses runs that would be too large. ParseOptions
 * checks each option against its own range and, once the whole line is read, checks rate, seconds
 * and channels together against the limits for values per second, file size and CSV rows. The
 * first problem found ends the parse with a message in `error`; options already read keep their
 * new values. PrintUsage and CommandName supply the help text and the name shown in messages.
 */
#include "options.h"

#include "option_parse.h"

#include <windows.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace demo {

namespace {
// Both limits are repeated as text in the error messages and in PrintUsage, so a change has to be
// made there too.
constexpr double kMaxSeconds = 60.0;
constexpr uint32_t kMaxRate = 10000000;
} // namespace

using record::Matches;
using record::ParseDouble;
using record::ParseUnsigned;
using record::TakeValue;

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Parsing goes on after --help, so a bad option later on the line, or sizes beyond the
            // limits, still make the call fail.
            options.help = true;
        } else if (Matches(arg, "--seconds")) {
            if (!TakeValue(argc, argv, i, "--seconds", value, error)) return false;
            double s = 0;
            if (!ParseDouble(value, s) || s < 0.1 || s > kMaxSeconds) {
                error = "--seconds must be a number from 0.1 to 60, got '" + std::string(value) + "'";
                return false;
            }
            options.seconds = s;
        } else if (Matches(arg, "--rate")) {
            if (!TakeValue(argc, argv, i, "--rate", value, error)) return false;
            uint64_t r = 0;
            if (!ParseUnsigned(value, r) || r < 10 || r > kMaxRate) {
                error = "--rate must be a whole number of frames/s,\n  10 to 10000000, got '" +
                        std::string(value) + "'";
                return false;
            }
            options.rate = static_cast<uint32_t>(r);
        } else if (Matches(arg, "--channels")) {
            if (!TakeValue(argc, argv, i, "--channels", value, error)) return false;
            uint64_t c = 0;
            if (!ParseUnsigned(value, c) || c < 1 || c > 8) {
                error = "--channels must be a whole number from 1 to 8, got '" + std::string(value) + "'";
                return false;
            }
            options.channels = static_cast<int>(c);
        } else if (Matches(arg, "--out")) {
            if (!TakeValue(argc, argv, i, "--out", value, error)) return false;
            if (!*value) {
                error = "--out needs a folder name";
                return false;
            }
            options.out = value;
        } else if (Matches(arg, "--csv-every")) {
            if (!TakeValue(argc, argv, i, "--csv-every", value, error)) return false;
            uint64_t n = 0;
            // 0 is refused because the field uses 0 for an option that was not given, which the
            // row limit below relies on.
            if (!ParseUnsigned(value, n) || n < 1 || n > 1000000000) {
                error = "--csv-every must be a whole number from 1 up, got '" +
                        std::string(value) + "'";
                return false;
            }
            options.csvEvery = static_cast<uint32_t>(n);
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    // The ring and the driver buffer are sized from rate x channels.
    const uint64_t valuesPerSecond = static_cast<uint64_t>(options.rate) * options.channels;
    // Checked after the loop, since the options may come in any order. 10000000 frames/s with 4
    // channels is exactly 40000000 and passes; with 5 channels it is refused.
    if (valuesPerSecond > kMaxValuesPerSecond) {
        error = "--rate x --channels is " + std::to_string(valuesPerSecond) +
                " values/s;\n  at most 40000000 are accepted";
        return false;
    }
    // A fraction of a frame is dropped. The defaults give 300000 frames, and 300000 x 3 channels x
    // 4 bytes = 3600000 bytes. The largest runs pass 2^32 bytes, so the product needs 64 bits.
    const uint64_t frames = static_cast<uint64_t>(options.rate * options.seconds);
    if (frames * options.channels * 4 > kMaxNpyBytes) {
        error = "--rate x --seconds x --channels would write " +
                std::to_string(frames * options.channels * 4 >> 20) +
                " MiB of frames;\n  at most 2048 MiB are accepted";
        return false;
    }
    // Any --csv-every value lifts this limit, even 1. At 100000 frames/s, 20 s gives 2000000 rows
    // and passes, while 30 s needs the option.
    if (options.csvEvery == 0 && frames > kMaxCsvRows) {
        error = "the CSV would hold " + std::to_string(frames) +
                " rows; pass --csv-every N\n  for one row in N frames (the .npy file keeps every frame)";
        return false;
    }
    return true;
}

// The text is itself the printf format, with one %s for the program name, so a percent sign added
// to it must be doubled.
void PrintUsage(const char* program) {
    std::printf(
        "Usage: %s [--seconds S] [--rate R] [--channels C]\n"
        "       [--out DIR] [--csv-every N] [--help]\n"
        "\n"
        "Runs a whole acquisition against the simulated boards: a counter board\n"
        "streams C channels at R frames/s for S seconds (oldest-first reads), a\n"
        "short overwrite run shows newest-frame reads, then a digital I/O board\n"
        "runs an input acquisition, an output pattern with repetitions and input\n"
        "edge events. Every frame is checked against the simulated inputs.\n"
        "\n"
        "  --seconds S    length of the counter run, 0.1..60 (default 3)\n"
        "  --rate R       counter frames per second, 10..10000000 (default 100000)\n"
        "  --channels C   counter channels, 1..8 (default 3)\n"
        "                 R x C is at most 40000000 values per second\n"
        "  --out DIR      folder for the files (default demo-out, in the current\n"
        "                 folder); created if missing, checked before the run\n"
        "  --csv-every N  one CSV row every N frames (default every frame; needed\n"
        "                 when the run has more than 2000000 frames)\n"
        "  --help         this text\n"
        "\n"
        "Files: counter.csv (or counter_everyN.csv), counter.npy (every frame,\n"
        "frames x channels, int32), counter.json (the run's metadata and events)\n"
        "and counter.svg (the plot).\n"
        "\n"
        "Exit code: 0 all checks passed; 1 a call failed or a frame was lost,\n"
        "doubled or out of order; 2 bad options or an unwritable folder.\n",
        program);
}

const char* CommandName() {
    static char name[128];
    // The call returns 0 when the variable is missing, the length without the terminator when it
    // fits, and the size needed when it does not. A name of up to 127 characters is used;
    // otherwise the default stands. The buffer is static so that the returned pointer outlives the
    // call.
    const DWORD n = GetEnvironmentVariableA("VELKARON_DEMO_COMMAND", name, sizeof name);
    return n > 0 && n < sizeof name ? name : "velkaron_demo.exe";
}

} // namespace demo
