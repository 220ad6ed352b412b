/*
 * Turns the command line into an Options record and writes the help text. One table ties each
 * option to the place its value goes, and both ParseOptions and Usage build it, so a new option is
 * accepted and documented by a single entry. ParseOptions lets the shared parser fill the record
 * through that table, then applies the rules that span several options.
 */
#include "conform_options.h"

#include "tool_options.h"
#include "tool_output.h"

namespace conform {

namespace {

using namespace velkaron_tools;

// The library's 16-bit device ids: every one names a board but -1, which
// its board table keeps for a free entry (registering it is refused).
const Half kDeviceId = velkaron_tools::DeviceId();

// The kit's options, each with its limits, stored into `o`. `boards`
// counts the boards named; `record`, `noRecord` say which of the two was given.
OptionTable Table(Options& o, bool& record, bool& noRecord) {
    // The entries' lambdas hold `o` by reference, so the table must not outlive it; both callers
    // build the table as a temporary within a single call.
    return {
        IntegerPair("--counter", "counter board ID and the channels it samples",
                    kDeviceId, {"CHANNELS", 1, kMaxChannels},
                    [&o](int64_t id, int64_t channels) {
                        o.counter = true;
                        o.counterId = static_cast<int16_t>(id);
                        o.channels = static_cast<int16_t>(channels);
                    },
                    true, 1),
        Integer("--dio", kDeviceId, "digital I/O board ID (its outputs are driven)",
                [&o](int64_t id) {
                    o.dio = true;
                    o.dioId = static_cast<int16_t>(id);
                })
            .Default(""),
        PathName("--out", "DIR", "the report folder", o.out),
        Number("--sim-rate", "N", "frames per second of the simulated boards' clocks", kMinSimRate,
               kMaxSimRate, o.simRate)
            .Note("a real board runs at the rate it is set to"),
        PathName("--record", "FILE", "where the driver tap records the run", o.recordFile)
            .Default("DIR\\conform-recording.vtap")
            .Given(record),
        Flag("--no-record", "no tap, no recording", noRecord),
        Flag("--help", "this text", o.help),
    };
}

} // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    // Starts from the defaults, so nothing from an earlier parse survives in a reused record.
    o = Options{};
    bool record = false, noRecord = false;
    if (!velkaron_tools::ParseOptions(Table(o, record, noRecord), args, error)) return false;
    // Help returns before the rules below, so --help alone succeeds although no board is named.
    // The caller has to look at `help` before relying on the boards.
    if (o.help) return true;
    // Recording is on unless --no-record was given; --record only chooses the file.
    o.record = !noRecord;
    if (record && noRecord) {
        error = "--record and --no-record exclude each other";
        return false;
    }
    if (!o.counter && !o.dio) {
        error = "name a board: --counter ID[:CHANNELS] and/or --dio ID";
        return false;
    }
    // Ids are compared only when both boards were named, since an unnamed board's id means
    // nothing. For example, --counter 1:4 with --dio 1 is refused, while --dio 2 passes.
    if (o.counter && o.dio && o.counterId == o.dioId) {
        error = "--counter and --dio need different ids (the library keeps one id per board)";
        return false;
    }
    return true;
}

std::string Usage() {
    // Nothing is parsed here: these locals only give the table's entries something to refer to
    // while the text is built.
    Options o;
    bool record = false, noRecord = false;
    return UsageText(
        "velkaron-conform", Table(o, record, noRecord),
        "Checks, one named check at a time, what Velkaron assumes of the board drivers "
        "KCNT.DLL and KDIO.DLL, exercising them through Velkaron.dll. One board at least is "
        "required: --counter, --dio or both. The boards are stopped and released on every "
        "path, Ctrl-C included.",
        "Writes DIR\\conform-report.txt and DIR\\conform-report.json; the tap is put in front "
        "of the drivers in DIR\\run.\n"
        "Exit: 0 all checks pass, 1 a check differs, 2 bad options, 3 library or driver not "
        "loaded or board not registered, 4 interrupted, 5 report not written.\n"
        "About 2 s a board on the simulated boards; against a real driver each check has its "
        "own time limit (docs/conform.md).");
}

std::string RecordingPath(const Options& o) {
    // A path from --record is used as it stands, not placed under the report folder; an empty one
    // counts as not given.
    if (!o.recordFile.empty()) return o.recordFile;
    return o.out + "\\" + kDefaultRecordingName;
}

} // namespace conform
