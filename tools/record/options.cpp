/*
 * Turns the command line into a recording configuration and refuses what could not be recorded.
 * One table serves both parsing and the usage text, and its rows write straight into the Options
 * it was built on, which must therefore outlive it. Checks go from cheap to concrete: the options
 * among themselves, then against the drivers found, then the output folder, the only step that
 * touches the disk. Each returns false with the reason in error.
 */
#include "options.h"

#include <windows.h>

#include "board_kinds.h"
#include "tool_options.h"
#include "unicode_names.h"

namespace record {

namespace vt = velkaron_tools;

namespace {

// The one table of options: each row parses, checks, stores and prints
// its usage line with its limits.
vt::OptionTable Table(Options& o) {
    Config& c = o.config;
    // Holds a reference to the caller's config, not to a local, so the copies kept in the rows
    // stay valid after this function returns. Every use of a repeatable option appends one
    // acquisition, in command-line order.
    auto add = [&c](Kind kind, int64_t id, int64_t channels) {
        c.acquisitions.push_back({kind, static_cast<int16_t>(id), static_cast<int>(channels)});
    };
    // A row's limits cover its own value only; limits on products of two options are checked after
    // parsing. Some rows store more than their value: --csv-every also turns the CSV on, and the
    // two simulated rates note that they were given, since a typed rate equal to the default must
    // still be refused with a real board.
    return {
        vt::IntegerPair("--counter", "a counter board's sampling and its channels", vt::DeviceId(),
                        {"CHANNELS", 1, vt::kMaxCounterChannels},
                        [add](int64_t id, int64_t ch) { add(Kind::Counter, id, ch); })
            .Repeatable(),
        vt::Integer("--dio", vt::DeviceId(), "a digital I/O board's input (one 32-bit value a frame)",
                    [add](int64_t id) { add(Kind::Dio, id, 1); })
            .Repeatable()
            .Default(""),
        vt::Number("--seconds", "S", "stop after S seconds", 0.5, 1e6, c.seconds).Default("at Ctrl-C"),
        vt::PathName("--out", "DIR", "a new or empty folder for the files", c.out).Default("record-out"),
        vt::Flag("--csv", "also write every frame as CSV (slow: text)", c.csv),
        vt::Integer("--csv-every", "N", "a CSV row every N frames (implies --csv)", 1, 1000000000,
                    [&c](int64_t n) { c.csvEvery = static_cast<uint32_t>(n), c.csv = true; })
            .Default("1"),
        vt::Integer("--ring", "FRAMES", "the ring of each acquisition in frames", 64, kMaxRingValues,
                    [&c](int64_t n) { c.ringFrames = static_cast<uint32_t>(n); })
            .Default("1 s at the simulated rate, else 2 Mi values")
            .Note("FRAMES x CHANNELS at most 67108864 values (256 MiB)"),
        vt::Number("--checkpoint", "S", "the .npy headers and run.json rewritten every S seconds: a killed "
                   "recording loads up to its last checkpoint", 0.2, 600, c.checkpointSeconds),
        vt::Integer("--rate", "R", "simulated counter boards: frames/s", 10, 10000000,
                    [&o](int64_t r) { o.config.counterRate = static_cast<double>(r), o.rateGiven = true; })
            .Default("1000000")
            .Note("R x CHANNELS at most 40000000"),
        vt::Integer("--dio-rate", "R", "simulated digital input: values/s", 10, 50000000,
                    [&o](int64_t r) { o.config.dioRate = static_cast<double>(r), o.dioRateGiven = true; })
            .Default("10000000"),
        vt::Number("--board-rate", "HZ", "the frames a second the boards' clocks are set to, for the files' "
                   "time axis; needed with a real board", 0.001, 1e9, c.boardRate)
            .Default("the simulated rate"),
        vt::Flag("--help", "this text", o.help),
    };
}

// Runs once all arguments are parsed, so the order in which --ring, --rate and the boards were
// given does not matter.
bool CheckAcquisitions(const Config& c, std::string& error) {
    if (c.acquisitions.empty()) {
        error = "nothing to record: name at least one --counter ID:CHANNELS or --dio ID";
        return false;
    }
    if (c.acquisitions.size() > static_cast<size_t>(kMaxAcquisitions)) {
        error = "at most 16 acquisitions at once, got " + std::to_string(c.acquisitions.size());
        return false;
    }
    // Compares each pair once, whatever the kinds: a counter board 0 and a digital board 0 clash.
    for (size_t i = 0; i < c.acquisitions.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (c.acquisitions[i].id == c.acquisitions[k].id) {
                error = "board id " + std::to_string(c.acquisitions[i].id) +
                        " is named twice (one id space for both kinds)";
                return false;
            }
    for (const AcquisitionSpec& s : c.acquisitions) {
        // Widened before multiplying: 67108864 frames x 64 channels is 2^32, which would wrap to 0
        // in 32 bits and pass the limit.
        const uint64_t values = uint64_t{c.ringFrames} * static_cast<uint64_t>(s.channels);
        if (values > kMaxRingValues) {
            // The ring suggested is rounded down so that it passes this same check: with 3
            // channels it is 22369621 frames.
            error = "--ring " + std::to_string(c.ringFrames) + " x " + std::to_string(s.channels) +
                    " channels is " + std::to_string(values) + " values; at most 67108864 (256 MiB), so --ring " +
                    std::to_string(kMaxRingValues / static_cast<uint32_t>(s.channels)) + " at most with " +
                    std::to_string(s.channels) + " channels";
            return false;
        }
        // At 1000000 frames/s 40 channels just pass with 40000000 values/s, and 41 are refused.
        // Digital input has one value a frame, so the range of its own option is enough.
        if (s.kind == Kind::Counter && c.counterRate * s.channels > kMaxCounterValues) {
            error = "--rate x channels is " + std::to_string(static_cast<long long>(c.counterRate * s.channels)) +
                    " values/s; at most 40000000 are accepted";
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    if (!vt::ParseOptions(Table(options), args, error)) return false;
    // Help skips the check, as --help alone names no acquisition and would otherwise end in an
    // error.
    return options.help || CheckAcquisitions(options.config, error);
}

bool CheckAgainstDrivers(const Options& options, const Drivers& drivers, std::string& error) {
    const Config& c = options.config;
    bool counters = false, dios = false, real = false;
    for (const AcquisitionSpec& s : c.acquisitions) {
        (s.kind == Kind::Counter ? counters : dios) = true;
        // One real board among simulated ones is enough to set this.
        real = real || !OpsOf(s.kind).simulated(drivers);
    }
    // The comma stores the message and then yields false, the value returned. Missing drivers are
    // reported ahead of the rate checks, so the user reads the root cause first.
    if (counters && !drivers.counterDriver) return error = "--counter: " + drivers.counterError, false;
    if (dios && !drivers.dioDriver) return error = "--dio: " + drivers.dioError, false;
    if (dios && !drivers.dioWritePointer)
        return error = "--dio: KDIO.DLL lacks DioDmGetWritePointer, needed to count the frames", false;
    if (options.rateGiven && !drivers.CounterSimulated())
        return error = "--rate is for the simulated counter board; a real board's own clock sets its rate", false;
    if (options.dioRateGiven && !drivers.DioSimulated())
        return error = "--dio-rate is for the simulated digital I/O board; a real board's own clock sets its rate",
               false;
    // The option accepts nothing below 0.001, so a rate of 0 or less can only mean it was not
    // given.
    if (real && c.boardRate <= 0)
        return error = "a real board's files need a time axis: give --board-rate HZ, the frames a second its "
                       "clock is set to",
               false;
    for (const AcquisitionSpec& s : c.acquisitions) {
        const KindOps& ops = OpsOf(s.kind);
        const bool sim = ops.simulated(drivers);
        // A pointer to member picks the Config field holding this kind's simulated rate, so one
        // loop serves both kinds.
        const double rate = c.*(ops.rate);
        // One --board-rate covers every acquisition and is compared exactly. Simulated boards
        // running at two different rates therefore leave no value that passes, and the option has
        // to be left out.
        if (sim && c.boardRate > 0 && c.boardRate != rate)
            return error = "--board-rate " + vt::LimitText(c.boardRate) + " disagrees with the simulated board's " +
                           ops.rateOption + " " + vt::LimitText(rate) + ": leave it out, or give the same",
                   false;
        // At 10000000 frames/s, --csv-every 10 gives exactly 1000000 rows/s and passes, while 9 is
        // refused. A real board is not limited here.
        if (c.csv && sim && rate / c.csvEvery > kMaxCsvRows)
            return error = "the CSV would take " + std::to_string(static_cast<long long>(rate / c.csvEvery)) +
                           " rows/s; pass --csv-every N for one row in N frames (at most 1000000 rows/s; the .npy "
                           "keeps every frame)",
                   false;
    }
    return true;
}

bool PrepareFolder(const std::string& folder, std::string& error) {
    // Looked at before anything is created, so a refused folder is left untouched.
    if (!vt::FolderIsEmpty(folder)) {
        error = "--out " + folder + " is not empty: a recording goes into a new or empty folder, so no file of "
                "an earlier run stands beside its files";
        return false;
    }
    if (!vt::MakeFolders(folder, error)) return false;
    // A folder that cannot take a file is found here, whether it was made
    // now or stood already; one marked read-only counts as such, as it does
    // when it is marked so while recording.
    const DWORD attributes = GetFileAttributesW(vt::Utf8ToWide(folder).c_str());
    // Windows lets files be created in a folder marked read-only, so the probe below would not
    // notice the mark. The failure value has all bits set and would look read-only; it is
    // excluded, and the probe then reports the actual reason.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        error = "--out " + folder + " is read-only";
        return false;
    }
    const std::wstring probe = vt::Utf8ToWide(folder + "/run.json.tmp");
    // CREATE_NEW fails on an existing name, so the delete on close can only remove the file made
    // here.
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "--out " + folder + " cannot take a file: " + vt::SystemErrorText(GetLastError());
        return false;
    }
    // Closing deletes the probe, which leaves the folder empty for the recording.
    CloseHandle(h);
    return true;
}

std::string UsageText(const std::string& program) {
    // Only gives the table's rows something to refer to; no argument is parsed into it.
    Options o;
    return vt::UsageText(
        program, Table(o),
        "Records acquisitions to files while they run: counter sampling of a board with its channels, and "
        "digital input, any number at once (at most 16). Per acquisition: NAME.npy (frames x channels, int32), "
        "NAME.events.jsonl (the board's events), NAME.csv with --csv; one run.json with times, checkpoints "
        "and the accounting of every frame. NAME is counterID or dioID. Names are Unicode (UTF-8 in every "
        "file).",
        "With the CSV on a simulated board, at most 1000000 rows/s an acquisition. Ctrl-C stops, drains the "
        "rings and finalises every file; a second Ctrl-C finalises at once. Memory per acquisition: the ring, "
        "blocks twice as large as it (16..512 MiB) and the driver buffer, the same after an hour as after a "
        "minute.\n"
        "Exit code: 0 recorded, lost 0; 1 a library or driver call failed; 2 bad options or an unusable "
        "folder; 3 recorded with a gap (frames lost, where and how many in run.json); 4 a file could not be "
        "written (disk full, folder removed, no permission): the files are valid up to the last frame "
        "written; 5 not enough memory for the blocks.");
}

} // namespace record
