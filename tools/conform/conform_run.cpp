/*
 * Takes one set of options through a whole run and turns the findings into two report files and an
 * exit code. The order matters: report folder and recording variable first, then the list of
 * checks, the libraries, the counter board, the digital board, and the report last. Findings
 * collect in the session's own report, which is copied to the caller's before returning. A library
 * that does not load or a board that does not open is noted as the fatal text and the report is
 * still written; a report folder that cannot be made ends the run at once.
 */
#include "conform_run.h"
#include "conform_tap.h"

#include <windows.h>

#include <cstdio>
#include <ctime>

#include "conform_checks.h"
#include "conform_session.h"

namespace conform {

namespace {

constexpr const char* kKitName = "velkaron-conform 1.0.0";

std::string UtcNow() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return text;
}

// Creates `dir` and the folders above it; true when it exists afterwards.
bool MakeFolders(const std::string& dir) {
    // Creates each prefix that ends at a separator or at the end of `dir`: for C:\a\b these are C:
    // (skipped), C:\a and C:\a\b. Single failures are ignored, because creating a folder that
    // exists fails too; the attributes read at the end decide.
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '\\' || dir[i] == '/') {
            const std::string part = dir.substr(0, i);
            if (part.empty() || part.back() == ':') continue;
            CreateDirectoryA(part.c_str(), nullptr);
        }
    }
    const DWORD a = GetFileAttributesA(dir.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The value of environment variable `name`; empty when it is not set.
std::string EnvValue(const char* name) {
    std::string value(32768, '\0');
    const DWORD n = GetEnvironmentVariableA(name, &value[0], static_cast<DWORD>(value.size()));
    // On success the count leaves out the terminator and is below the size; a count that is not
    // below it means the value did not fit, which gives empty as for an unset variable.
    value.resize(n < value.size() ? n : 0);
    return value;
}

bool NonEmptyFile(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    // Both halves of the size are looked at: a file of exactly 4 GiB has a low half of 0.
    return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

void AddChecks(Report& r, const std::vector<CheckDef>& defs, const std::string& board) {
    for (const CheckDef& def : defs) {
        Check c;
        // Points into `defs`, so that list must outlive the report.
        c.def = &def;
        c.board = board;
        r.checks.push_back(c);
    }
}

} // namespace

int RunKit(const Options& options, Report& report, bool progress) {
    ActiveSeconds(); // the stall watch runs from here on
    Session s;
    s.options = options;
    s.progress = progress;
    Report& r = s.report;
    r.kit = kKitName;
    r.started = UtcNow();
    if (!MakeFolders(options.out)) {
        std::fprintf(stderr, "velkaron-conform: cannot create the report folder %s\n",
                     options.out.c_str());
        report = r;
        return kExitReportFailed;
    }
    // A driver tap in front of the drivers learns from this where to record
    // (it reads it when it is loaded, with Velkaron.dll below).
    const std::string recording = RecordingPath(options);
    // Set in both cases, so that a path from an earlier run in this process does not carry over.
    SetEnvironmentVariableA(kRecordingVariable, options.record ? recording.c_str() : "");

    if (options.counter) AddChecks(r, CounterChecks(), "counter " + std::to_string(options.counterId));
    if (options.dio) AddChecks(r, DioChecks(), "dio " + std::to_string(options.dioId));

    // Has to come before the libraries are loaded, since it decides which Velkaron.dll that is. An
    // empty path means the usual one, so a tap that cannot be arranged costs the recording, not
    // the checks.
    const TapRun tap = options.arrangeTap ? ArrangeTap(options.out) : TapRun{};
    std::string error;
    if (!LoadLibraries(s.libs, error, tap.velkaron)) {
        std::fputs(Wrapped("velkaron-conform: ", error).c_str(), stderr);
        r.fatal = error;
    } else {
        r.velkaronPath = s.libs.velkaronPath;
        r.kcntPath = s.libs.kcntPath;
        r.kdioPath = s.libs.kdioPath;
        const bool simulated = s.libs.sim.Counter() || s.libs.sim.Dio();
        char kind[160];
        std::snprintf(kind, sizeof kind,
                      simulated ? "simulated (the project's boards, their clocks at %.0f per "
                                  "second)"
                                : "real (no simulator control functions found)",
                      options.simRate);
        r.driverKind = kind;
        // Compared with a default Options: giving the default rate by hand adds no note.
        if (!simulated && options.simRate != Options{}.simRate)
            r.notes.push_back("--sim-rate has no effect on a real board");
        if (simulated)
            r.notes.push_back("these are the project's simulated drivers, found before any "
                              "installed one: to check a board, run the kit from a folder "
                              "without KCNT.DLL and KDIO.DLL");
        // From here on Ctrl-C can stop the boards from its own thread. Clearing the session below
        // waits for such a stop to end, so the handler does not reach `s` once it is gone.
        SetActiveSession(&s);
        if (options.counter && !Interrupted()) RunCounterChecks(s);
        // Ends the counter board before the digital checks begin, also when its checks broke off
        // early. Releasing again later does no harm, because each step clears its own flag.
        ReleaseBoards(s);
        if (options.dio && s.fatal.empty() && !Interrupted()) RunDioChecks(s);
        ReleaseBoards(s);
        SetActiveSession(nullptr);
        r.fatal = s.fatal;
        if (!s.fatal.empty()) std::fputs(Wrapped("velkaron-conform: ", s.fatal).c_str(), stderr);
    }
    // Read once, so that the reasons, the report and the exit code agree even if Ctrl-C comes
    // while the report is being written.
    r.interrupted = Interrupted();
    for (Check& c : r.checks) {
        if (c.result == Result::NotRun && c.seen.empty())
            c.seen = r.interrupted ? "interrupted" : !r.fatal.empty() ? "the board could not be opened"
                                                                     : "";
    }
    const std::string replayed = EnvValue("VELKARON_REPLAY");
    if (!replayed.empty()) {
        r.recordingNote = "this run is a replay of " + replayed;
    } else if (options.record && NonEmptyFile(recording)) {
        r.recording = recording;
    } else {
        r.recordingNote = !options.record ? "--no-record"
                          : !tap.velkaron.empty() ? "the driver tap could not write " + recording
                          : tap.note.empty() ? "no driver tap in front of the drivers"
                                             : "no driver tap in front of the drivers: " + tap.note;
    }

    const std::string text = ReportText(r);
    const std::string textPath =
        options.out + "\\" + (replayed.empty() ? kReportTextName : kReplayTextName);
    const std::string jsonPath =
        options.out + "\\" + (replayed.empty() ? kReportJsonName : kReplayJsonName);
    const bool written = WriteFile(textPath, text) && WriteFile(jsonPath, ReportJson(r));
    if (progress) {
        std::fputs("\n", stdout);
        // Whole lines, one write each: a console may show them as they come.
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            // The line keeps its newline; a last line without one is taken to the end of the text:
            // "a\nb" gives "a\n", then "b".
            const std::string line = text.substr(at, end == std::string::npos ? end : end - at + 1);
            std::fputs(line.c_str(), stdout);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        std::printf("report: %s and %s\n", textPath.c_str(), jsonPath.c_str());
        std::fflush(stdout);
    }
    report = r;
    if (!written) {
        std::fprintf(stderr, "velkaron-conform: cannot write the report into %s\n",
                     options.out.c_str());
        return kExitReportFailed;
    }
    // The order ranks the outcomes: a run interrupted after a check differed returns
    // kExitInterrupted, not kExitDiffers.
    if (r.interrupted) return kExitInterrupted;
    if (!r.fatal.empty()) return kExitCannotOpen;
    return CountResult(r, Result::Differs) > 0 ? kExitDiffers : kExitPass;
}

} // namespace conform
