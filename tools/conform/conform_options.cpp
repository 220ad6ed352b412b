#include "conform_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace conform {

namespace {

bool ParseInt(const char* text, long min, long max, long& value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    value = v;
    return true;
}

bool ParseId(const char* text, int16_t& id) {
    long v = 0;
    if (!ParseInt(text, -32768, 32767, v)) return false;
    id = static_cast<int16_t>(v);
    return true;
}

} // namespace

bool ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
    o = Options{};
    bool recordGiven = false;
    std::set<std::string> given; // a second --counter would otherwise replace the first
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg.compare(0, 2, "--") == 0 && !given.insert(arg).second && arg != "--help") {
            error = arg + " is given twice";
            if (arg == "--counter" || arg == "--dio") error += " (the kit checks one board of each kind a run)";
            return false;
        }
        auto needValue = [&]() {
            if (value == nullptr) {
                error = arg + " needs a value";
                return false;
            }
            if (std::strncmp(value, "--", 2) == 0) {
                error = arg + " needs a value, got the option '" + value + "'";
                return false;
            }
            ++i;
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return true;
        } else if (arg == "--counter") {
            if (!needValue()) return false;
            std::string v = value;
            const size_t colon = v.find(':');
            long channels = 1;
            if (!ParseId(v.substr(0, colon).c_str(), o.counterId) ||
                (colon != std::string::npos &&
                 !ParseInt(v.c_str() + colon + 1, 1, kMaxChannels, channels))) {
                error = "--counter wants ID or ID:CHANNELS (ID -32768..32767, CHANNELS 1..64), not '" +
                        v + "'";
                return false;
            }
            o.counter = true;
            o.channels = static_cast<int16_t>(channels);
        } else if (arg == "--dio") {
            if (!needValue()) return false;
            if (!ParseId(value, o.dioId)) {
                error = std::string("--dio wants an ID -32768..32767, not '") + value + "'";
                return false;
            }
            o.dio = true;
        } else if (arg == "--out") {
            if (!needValue()) return false;
            if (*value == '\0') {
                error = "--out wants a folder";
                return false;
            }
            o.out = value;
        } else if (arg == "--sim-rate") {
            if (!needValue()) return false;
            char* end = nullptr;
            const double rate = std::strtod(value, &end);
            if (*value == '\0' || *end != '\0' || !(rate >= kMinSimRate && rate <= kMaxSimRate)) {
                error = std::string("--sim-rate wants frames per second 1000..10000000, not '") +
                        value + "'";
                return false;
            }
            o.simRate = rate;
        } else if (arg == "--record") {
            if (!needValue()) return false;
            if (*value == '\0') {
                error = "--record wants a file";
                return false;
            }
            if (recordGiven && !o.record) {
                error = "--record and --no-record exclude each other";
                return false;
            }
            o.recordFile = value;
            recordGiven = true;
        } else if (arg == "--no-record") {
            if (recordGiven && o.record) {
                error = "--record and --no-record exclude each other";
                return false;
            }
            o.record = false;
            recordGiven = true;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (!o.counter && !o.dio) {
        error = "name a board: --counter ID[:CHANNELS] and/or --dio ID";
        return false;
    }
    if (o.counter && o.dio && o.counterId == o.dioId) {
        error = "--counter and --dio need different ids (the library keeps one id per board)";
        return false;
    }
    return true;
}

std::string Usage() {
    return "usage: velkaron-conform --counter ID[:CHANNELS] [--dio ID] [options]\n"
           "       velkaron-conform --dio ID [options]\n"
           "Checks, one named check at a time, what Velkaron assumes of the board\n"
           "drivers KCNT.DLL and KDIO.DLL, exercising them through Velkaron.dll.\n"
           "The boards are stopped and released on every path, Ctrl-C included.\n"
           "  --counter ID[:CH]  counter board ID (-32768..32767), CH channels (1..64,\n"
           "                     default 1)\n"
           "  --dio ID           digital I/O board ID; its outputs are driven\n"
           "  --out DIR          report folder (default conform-report)\n"
           "  --sim-rate N       frames per second of the simulated boards (1000 to\n"
           "                     10000000, default 200000); a real board runs at its\n"
           "                     own rate\n"
           "  --record FILE      where the driver tap records the run (default\n"
           "                     DIR\\conform-recording.vtap; the tap is put in\n"
           "                     front of the drivers in DIR\\run)\n"
           "  --no-record        no tap, no recording\n"
           "  --help             this text\n"
           "Writes DIR\\conform-report.txt and DIR\\conform-report.json.\n"
           "Exit: 0 all checks pass, 1 a check differs, 2 bad options, 3 library or\n"
           "driver not loaded or board not registered, 4 interrupted, 5 report not\n"
           "written. About 2 s a board on the simulated boards; against a real\n"
           "driver each check has its own time limit (docs/conform.md).\n";
}

std::string RecordingPath(const Options& o) {
    if (!o.recordFile.empty()) return o.recordFile;
    return o.out + "\\" + kDefaultRecordingName;
}

} // namespace conform
