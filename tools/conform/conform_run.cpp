/*
 * Carries a conformance run from its options to an exit code: it makes the report folder, loads
 * the libraries, runs the checks of the chosen boards and writes the report. RunKit keeps that
 * order, and its helpers fill in the one Report that the Session owns. The checks are listed
 * before anything is loaded, so a run that ends early still names them as not run. The caller gets
 * a copy of the report, also when the folder or the files could not be written.
 */
#include "conform_run.h"
#include "conform_tap.h"

#include <windows.h>

#include <cstdio>
#include <ctime>

#include "conform_checks.h"
#include "conform_session.h"
#include "json_file.h"
#include "tool_output.h"
#include "unicode_names.h"

namespace conform {

namespace {

constexpr const char* kKitName = "velkaron-conform " VELKARON_VERSION_STRING;
constexpr const char* kTool = "velkaron-conform";

// The value of environment variable `name` (UTF-8); empty when it is not set.
std::string EnvValue(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, &value[0], static_cast<DWORD>(value.size()));
    // On success the call returns the length without the final null, and for a buffer too small
    // the size it needs, which is not below the buffer's. Both that case and an unset variable end
    // as an empty string.
    value.resize(n < value.size() ? n : 0);
    return velkaron_tools::WideToUtf8(value);
}

bool NonEmptyFile(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(velkaron_tools::Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data))
        return false;
    // The size comes in two halves. A file of exactly 4 GiB has a low half of zero, so both are
    // tested.
    return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

void AddChecks(Report& r, const std::vector<CheckDef>& defs, const std::string& board) {
    for (const CheckDef& def : defs) {
        Check c;
        // The check keeps a pointer into defs, so the definitions must outlive the report and the
        // caller's copy of it.
        c.def = &def;
        c.board = board;
        r.checks.push_back(c);
    }
}

} // namespace

namespace {

// What the report says of the drivers found.
void DescribeDrivers(const Session& s, Report& r) {
    r.velkaronPath = s.libs.velkaronPath;
    r.kcntPath = s.libs.kcntPath;
    r.kdioPath = s.libs.kdioPath;
    // One simulated board is enough for the whole run to be described as simulated.
    const bool simulated = s.libs.sim.Counter() || s.libs.sim.Dio();
    char kind[160];
    // The text for real boards has no place for the rate; printf functions ignore an argument left
    // over.
    std::snprintf(kind, sizeof kind,
                  simulated ? "simulated (the project's boards, their clocks at %.0f per second)"
                            : "real (no simulator control functions found)",
                  s.options.simRate);
    r.driverKind = kind;
    // The comparison is with the default, so giving the default rate explicitly brings no note.
    if (!simulated && s.options.simRate != Options{}.simRate)
        r.notes.push_back("--sim-rate has no effect on a real board");
    if (simulated)
        r.notes.push_back("these are the project's simulated drivers, found before any "
                          "installed one: to check a board, run the kit from a folder "
                          "without KCNT.DLL and KDIO.DLL");
}

// Runs the checks of both boards, each released after its run, and notes
// what the run met besides the checks.
void RunBoards(Session& s, double began) {
    Report& r = s.report;
    // The interrupt belongs to the caller and outlives the session, so it is detached again before
    // this function returns and keeps no pointer to a session that is gone.
    s.interrupt.Attach(&s);
    if (s.options.counter && !s.interrupt.Requested()) RunCounterChecks(s);
    // The counter is released before the digital board starts. This also runs when no counter
    // check did, so the release has to cope with boards that were not set up.
    ReleaseBoards(s);
    // A fatal error from the counter's checks also keeps the digital ones from starting.
    if (s.options.dio && s.fatal.empty() && !s.interrupt.Requested()) RunDioChecks(s);
    ReleaseBoards(s);
    s.interrupt.Attach(nullptr);
    const double held = s.stalls.HeldSeconds(began, velkaron_tools::Seconds());
    if (held >= 0.5) {
        char note[160];
        std::snprintf(note, sizeof note,
                      "the machine held this process or its window messages for %.1f s in "
                      "all; the checks' waits count only the time it ran",
                      held);
        r.notes.push_back(note);
    }
    // Asked after both releases, so that a mark set as late as the release still gets its note.
    for (const BoardState* b : {&s.counter, &s.dio})
        if (b->keepBuffer)
            r.notes.push_back(std::string(b == &s.counter ? "the counter" : "the digital I/O") +
                              " board stays set up and registered until the kit ends: its "
                              "driver still wrote after its stop answered, into the buffer "
                              "a release would free");
    r.fatal = s.fatal;
}

// Why the run was not recorded, or the recording, in the report.
void DescribeRecording(const Options& options, const TapRun& tap, const std::string& replayed,
                       Report& r) {
    const std::string recording = RecordingPath(options);
    // A replay is named first, even when a recording file lies in the folder.
    if (!replayed.empty()) {
        r.recordingNote = "this run is a replay of " + replayed;
    } else if (options.record && NonEmptyFile(recording)) {
        r.recording = recording;
    } else {
        // The reasons go from the user's choice to the tap: recording turned off, a tap in place
        // but no data in the file, then no tap at all, with its note if it left one.
        r.recordingNote = !options.record ? "--no-record"
                          : !tap.velkaron.empty() ? "the driver tap could not write " + recording
                          : tap.note.empty() ? "no driver tap in front of the drivers"
                                             : "no driver tap in front of the drivers: " + tap.note;
    }
}

// Writes the report files (a replay's under their own names) and, with
// `progress`, shows the text; false when a file could not be written.
bool WriteReport(const Report& r, const std::string& out, bool replay, bool progress) {
    const std::string text = ReportText(r);
    const std::string textPath = out + "\\" + (replay ? kReplayTextName : kReportTextName);
    const std::string jsonPath = out + "\\" + (replay ? kReplayJsonName : kReportJsonName);
    std::string error;
    // If the text file fails, the JSON file is not tried, and the error keeps the first reason.
    const bool written = velkaron_tools::WriteFileAtomically(textPath, text, error) &&
                         velkaron_tools::WriteFileAtomically(jsonPath, ReportJson(r), error);
    if (progress) {
        std::fputs("\n", stdout);
        // Whole lines, one write each: a console may show them as they come.
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            velkaron_tools::WriteLine(stdout, text.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        velkaron_tools::WriteLine(stdout, "report: " + textPath + " and " + jsonPath);
        std::fflush(stdout);
    }
    if (!written) velkaron_tools::ErrorLine(kTool, "cannot write the report: " + error);
    return written;
}

} // namespace

int RunKit(const Options& options, Report& report, bool progress, Interrupt& interrupt) {
    Session s(options, interrupt, progress); // the stall watch runs from here on
    const double began = velkaron_tools::Seconds();
    Report& r = s.report;
    r.kit = kKitName;
    r.started = velkaron_tools::UtcStamp();
    std::string folderError;
    // Without a folder there is nowhere to put a report, so the run ends before a driver is
    // loaded.
    if (!velkaron_tools::MakeFolders(options.out, folderError)) {
        velkaron_tools::ErrorLine(kTool, "cannot create the report folder: " + folderError);
        report = r;
        return kExitReportFailed;
    }
    // A driver tap in front of the drivers learns from this where to record
    // (it reads it when it is loaded, with Velkaron.dll below).
    SetEnvironmentVariableW(velkaron_tools::Utf8ToWide(kRecordingVariable).c_str(),
                            velkaron_tools::Utf8ToWide(options.record ? RecordingPath(options) : "").c_str());
    if (options.counter) AddChecks(r, CounterChecks(), "counter " + std::to_string(options.counterId));
    if (options.dio) AddChecks(r, DioChecks(), "dio " + std::to_string(options.dioId));

    // The tap has to be arranged before the libraries are loaded, because its path decides which
    // one LoadLibraries takes. Without it the empty TapRun leads DescribeRecording to say that no
    // tap was there.
    const TapRun tap = options.arrangeTap ? ArrangeTap(options.out) : TapRun{};
    std::string error;
    if (!LoadLibraries(s.libs, error, tap.velkaron, Needed{options.counter, options.dio})) {
        r.fatal = error;
        // Paths found before the failure are kept, so the report shows how far loading came.
        r.velkaronPath = s.libs.velkaronPath.empty() ? "not loaded" : s.libs.velkaronPath;
        r.kcntPath = s.libs.kcntPath.empty() ? "not loaded" : s.libs.kcntPath;
        r.kdioPath = s.libs.kdioPath.empty() ? "not loaded" : s.libs.kdioPath;
    } else {
        DescribeDrivers(s, r);
        RunBoards(s, began);
    }
    if (!r.fatal.empty()) velkaron_tools::ErrorLine(kTool, r.fatal);
    // Asked once, after the boards are done, so that the checks' texts, the report and the exit
    // code agree even if Ctrl-C comes later.
    r.interrupted = interrupt.Requested();
    for (Check& c : r.checks) {
        // A check that already says why it was not run keeps its own words.
        if (c.result == Result::NotRun && c.seen.empty())
            c.seen = r.interrupted      ? "interrupted"
                     : !r.fatal.empty() ? "the run stopped before this check"
                                        : "";
    }
    const std::string replayed = EnvValue(L"VELKARON_REPLAY");
    DescribeRecording(options, tap, replayed, r);
    const bool written = WriteReport(r, options.out, !replayed.empty(), progress);
    report = r;
    // The gravest outcome wins: a failed report, then an interrupt, then a fatal error, then
    // differences. A run stopped by Ctrl-C with two differing checks returns 4 and not 1.
    if (!written) return kExitReportFailed;
    if (r.interrupted) return kExitInterrupted;
    if (!r.fatal.empty()) return kExitNotLoaded;
    return CountResult(r, Result::Differs) > 0 ? kExitDiffers : kExitPass;
}

} // namespace conform
