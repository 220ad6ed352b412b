/*
 * Turns the command line into a recording configuration and refuses what cannot be recorded, with
 * a message that names the option. Checks run in three stages: each value and their combinations
 * while parsing, then the result against the drivers found, then the output folder. Each stage
 * stops at its first problem, sets the error text and returns false. The folder is created last,
 * so rejected options leave nothing on disk.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data_writer.h"
#include "option_parse.h"

namespace record {

namespace {

// The limit is the largest int16_t, so the cast loses nothing; id is left unchanged when the text
// is refused.
bool ParseId(const char* text, int16_t& id) {
    uint64_t v = 0;
    if (!ParseUnsigned(text, v) || v > 32767) return false;
    id = static_cast<int16_t>(v);
    return true;
}

} // namespace

// Board options add up, one acquisition each, while for the others the last one given wins. On
// failure the options may be partly filled and should not be used. Limits that join several
// options wait until the loop is done, so the order on the command line does not matter.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    Config& c = options.config;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        // Parsing goes on after --help, so an unknown option or bad value elsewhere on the line is
        // still reported as an error.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else if (Matches(arg, "--counter")) {
            if (!TakeValue(argc, argv, i, "--counter", value, error)) return false;
            // ID:CHANNELS
            AcquisitionSpec s;
            s.kind = Kind::Counter;
            const char* colon = std::strchr(value, ':');
            uint64_t ch = 0;
            // For "3:4" the text before the colon gives id 3 and the rest gives 4 channels. The
            // colon is tested first, because the later conditions use its position. The channel
            // count is checked as a 64-bit number, so a huge one cannot shrink into range when
            // cast to int. CsvWriter's row buffer relies on the limit of 8.
            if (!colon || !ParseId(std::string(value, colon).c_str(), s.id) || !ParseUnsigned(colon + 1, ch) ||
                ch < 1 || ch > 8) {
                error = "--counter takes ID:CHANNELS, a board id 0..32767 and 1..8 channels, got '" +
                        std::string(value) + "'";
                return false;
            }
            s.channels = static_cast<int>(ch);
            c.acquisitions.push_back(s);
        } else if (Matches(arg, "--dio")) {
            if (!TakeValue(argc, argv, i, "--dio", value, error)) return false;
            AcquisitionSpec s;
            s.kind = Kind::Dio;
            if (!ParseId(value, s.id)) {
                error = "--dio takes a board id 0..32767, got '" + std::string(value) + "'";
                return false;
            }
            c.acquisitions.push_back(s);
        } else if (Matches(arg, "--seconds")) {
            if (!TakeValue(argc, argv, i, "--seconds", value, error)) return false;
            // The parser already refuses infinities and NaN, so these two comparisons are enough
            // to bound the value.
            if (!ParseDouble(value, c.seconds) || c.seconds < 0.5 || c.seconds > 1e6) {
                error = "--seconds must be a number from 0.5 to 1000000, got '" + std::string(value) + "'";
                return false;
            }
        } else if (Matches(arg, "--out")) {
            if (!TakeValue(argc, argv, i, "--out", value, error)) return false;
            // "--out=" arrives here as an empty text; TakeValue accepts it, since the "=" was
            // there.
            if (!*value) {
                error = "--out needs a folder name";
                return false;
            }
            c.out = value;
        } else if (std::strcmp(arg, "--csv") == 0) {
            c.csv = true;
        } else if (Matches(arg, "--csv-every")) {
            if (!TakeValue(argc, argv, i, "--csv-every", value, error)) return false;
            uint64_t n = 0;
            if (!ParseUnsigned(value, n) || n < 1 || n > 1000000000) {
                error = "--csv-every must be a whole number from 1 to 1000000000, got '" + std::string(value) + "'";
                return false;
            }
            // The range check keeps n within 32 bits and above 0; CheckAgainstDrivers divides by
            // this value.
            c.csvEvery = static_cast<uint32_t>(n);
            // Asking for a row interval turns the CSV on by itself, so --csv may be left out or
            // stand anywhere.
            c.csv = true;
        } else if (Matches(arg, "--ring")) {
            if (!TakeValue(argc, argv, i, "--ring", value, error)) return false;
            uint64_t n = 0;
            // Bounds the frames alone, as if for one channel; the product with the channels is
            // tested once all options are known.
            if (!ParseUnsigned(value, n) || n < 64 || n > kMaxRingValues) {
                error = "--ring must be a whole number of frames from 64 to 67108864, got '" + std::string(value) + "'";
                return false;
            }
            c.ringFrames = static_cast<uint32_t>(n);
        } else if (Matches(arg, "--checkpoint")) {
            if (!TakeValue(argc, argv, i, "--checkpoint", value, error)) return false;
            if (!ParseDouble(value, c.checkpointSeconds) || c.checkpointSeconds < 0.2 || c.checkpointSeconds > 600) {
                error = "--checkpoint must be a number of seconds from 0.2 to 600, got '" + std::string(value) + "'";
                return false;
            }
        } else if (Matches(arg, "--rate")) {
            if (!TakeValue(argc, argv, i, "--rate", value, error)) return false;
            if (!ParseDouble(value, c.counterRate) || c.counterRate < 10 || c.counterRate > kMaxCounterRate) {
                error = "--rate must be counter frames/s from 10 to 10000000, got '" + std::string(value) + "'";
                return false;
            }
            // Remembers that the rate was typed in. The value alone could equal the default, and
            // CheckAgainstDrivers refuses a typed rate for a real board but not a default one.
            options.rateGiven = true;
        } else if (Matches(arg, "--dio-rate")) {
            if (!TakeValue(argc, argv, i, "--dio-rate", value, error)) return false;
            if (!ParseDouble(value, c.dioRate) || c.dioRate < 10 || c.dioRate > kMaxDioRate) {
                error = "--dio-rate must be input values/s from 10 to 50000000, got '" + std::string(value) + "'";
                return false;
            }
            options.dioRateGiven = true;
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    // Leaves before the checks below, so --help works without naming a board.
    if (options.help) return true;
    if (c.acquisitions.empty()) {
        error = "nothing to record: name at least one --counter ID:CHANNELS or --dio ID";
        return false;
    }
    if (c.acquisitions.size() > static_cast<size_t>(kMaxAcquisitions)) {
        error = "at most 16 acquisitions at once, got " + std::to_string(c.acquisitions.size());
        return false;
    }
    // Compares each acquisition with the ones before it, whatever their kind: "--counter 3:2 --dio
    // 3" is refused. With at most 16 entries this takes no more than 120 comparisons.
    for (size_t i = 0; i < c.acquisitions.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (c.acquisitions[i].id == c.acquisitions[k].id) {
                error = "board id " + std::to_string(c.acquisitions[i].id) +
                        " is named twice (one id space for both kinds)";
                return false;
            }
    for (const AcquisitionSpec& s : c.acquisitions) {
        // A ringFrames of 0 skips the test, as no size was asked for. The cast makes the product
        // 64 bits wide, so it cannot wrap: 20000000 frames pass the test for --ring, but with 4
        // channels they make 80000000 values and are refused here.
        if (c.ringFrames && static_cast<uint64_t>(c.ringFrames) * s.channels > kMaxRingValues) {
            error = "--ring x channels is more than 67108864 values (256 MiB)";
            return false;
        }
        // The rate applies to each channel: 5000000 frames/s on 8 channels is exactly 40000000
        // values/s and passes, while 6000000 gives 48000000 and is refused.
        if (s.kind == Kind::Counter && c.counterRate * s.channels > kMaxCounterValues) {
            error = "--rate x channels is " + std::to_string(static_cast<long long>(c.counterRate * s.channels)) +
                    " values/s; at most 40000000 are accepted";
            return false;
        }
    }
    return true;
}

// Runs after ParseOptions has succeeded and changes nothing but the error text. A missing driver
// is reported before a missing function in it, and both before rate options, so the message names
// the most basic obstacle.
bool CheckAgainstDrivers(const Options& options, const Drivers& drivers, std::string& error) {
    const Config& c = options.config;
    bool counters = false, dios = false;
    // The conditional picks one of the two flags and sets it, so a driver is demanded only if some
    // acquisition uses it.
    for (const AcquisitionSpec& s : c.acquisitions) (s.kind == Kind::Counter ? counters : dios) = true;
    if (counters && !drivers.counterDriver) {
        error = "--counter: the counter driver KCNT.DLL is not installed (not found beside the program or on the path)";
        return false;
    }
    if (dios && !drivers.dioDriver) {
        error = "--dio: the digital I/O driver KDIO.DLL is not installed (not found beside the program or on the path)";
        return false;
    }
    if (dios && !drivers.dioWritePointer) {
        error = "--dio: KDIO.DLL lacks DioDmGetWritePointer, needed to count the frames";
        return false;
    }
    if (options.rateGiven && !drivers.CounterSimulated()) {
        error = "--rate is for the simulated counter board; a real board's own clock sets its rate";
        return false;
    }
    if (options.dioRateGiven && !drivers.DioSimulated()) {
        error = "--dio-rate is for the simulated digital I/O board; a real board's own clock sets its rate";
        return false;
    }
    // Only simulated boards are tested, because their rate is known beforehand; a real board's
    // clock decides its own. Each acquisition is judged alone, not their sum.
    if (c.csv) {
        for (const AcquisitionSpec& s : c.acquisitions) {
            const bool sim = s.kind == Kind::Counter ? drivers.CounterSimulated() : drivers.DioSimulated();
            const double rate = s.kind == Kind::Counter ? c.counterRate : c.dioRate;
            // A simulated digital input at 10000000 values/s with a row for each frame would need
            // 10000000 rows/s and is refused. With --csv-every 10 it comes to exactly 1000000 and
            // passes, since only a higher figure fails.
            if (sim && rate / c.csvEvery > kMaxCsvRows) {
                error = "the CSV would take " + std::to_string(static_cast<long long>(rate / c.csvEvery)) +
                        " rows/s; pass --csv-every N for one row in N frames (at most 1000000 rows/s; the .npy "
                        "keeps every frame)";
                return false;
            }
        }
    }
    return true;
}

bool PrepareFolder(const std::string& folder, std::string& error) {
    // Tested before creating anything. A missing folder counts as empty and is made below; a path
    // that names an ordinary file gets past this test too and is turned down by MakeFolder with
    // its own message.
    if (!FolderIsEmpty(folder)) {
        error = "--out " + folder + " is not empty: a recording goes into a new or empty folder, so no file of "
                "an earlier run stands beside its files";
        return false;
    }
    return MakeFolder(folder, error);
}

// The limits and defaults are written out here as plain text and do not follow the checks in
// ParseOptions, so a changed limit has to be changed in both places. The text is also a printf
// format whose single %s takes the program name: a literal percent sign would have to be doubled.
void PrintUsage(const char* program) {
    std::printf(
        "Usage: %s --counter ID:CHANNELS | --dio ID  [...]\n"
        "       [--seconds S] [--out DIR] [--csv] [--csv-every N] [--ring FRAMES]\n"
        "       [--checkpoint S] [--rate R] [--dio-rate R] [--help]\n"
        "\n"
        "Records acquisitions to files while they run: counter sampling of a board\n"
        "with its channels, and digital input, any number at once (at most 16).\n"
        "Per acquisition: NAME.npy (frames x channels, int32), NAME.events.jsonl\n"
        "(the board's events), NAME.csv with --csv; one run.json with times,\n"
        "checkpoints and the accounting of every frame. NAME is counterID or dioID.\n"
        "\n"
        "  --counter ID:CHANNELS  a counter board's id (0..32767) and 1..8 channels\n"
        "  --dio ID          a digital I/O board's input (one 32-bit value a frame)\n"
        "  --seconds S       stop after S seconds, 0.5..1000000 (default: at Ctrl-C)\n"
        "  --out DIR         a new or empty folder (default record-out)\n"
        "  --csv             also write every frame as CSV (slow: text)\n"
        "  --csv-every N     CSV row every N frames (implies --csv)\n"
        "  --ring FRAMES     ring per acquisition, 64..67108864 frames, at most\n"
        "                    256 MiB (default: 1 s at the simulated rate, else\n"
        "                    2 Mi values)\n"
        "  --checkpoint S    .npy headers and run.json rewritten every S seconds,\n"
        "                    0.2..600 (default 2): a killed recording loads up to\n"
        "                    its last checkpoint\n"
        "  --rate R          simulated counter boards: frames/s, 10..10000000\n"
        "                    (default 1000000); R x CHANNELS at most 40000000\n"
        "  --dio-rate R      simulated digital input: values/s, 10..50000000\n"
        "                    (default 10000000)\n"
        "  --help            this text\n"
        "\n"
        "With the CSV on a simulated board, at most 1000000 rows/s an acquisition.\n"
        "Ctrl-C stops, drains the rings and finalises every file; a second Ctrl-C\n"
        "finalises at once. Memory per acquisition: the ring, blocks twice as\n"
        "large as it (16..512 MiB) and the driver buffer, the same after an hour\n"
        "as after a minute.\n"
        "\n"
        "Exit code: 0 recorded, lost 0; 1 a library or driver call failed;\n"
        "2 bad options or an unusable folder; 3 recorded with a gap (frames lost,\n"
        "where and how many in run.json); 4 a file could not be written (disk\n"
        "full, folder removed, no permission): the files are valid up to the last\n"
        "frame written.\n",
        program);
}

} // namespace record
