// The kit's findings: one record per named check, and the report written
// from them as plain text (80 columns) and JSON.
#pragma once
#include <string>
#include <vector>

namespace conform {

enum class Result { NotRun, Pass, Differs, Skipped };

// What a check is and what depends on it; fixed for each check name.
struct CheckDef {
    const char* name;     // e.g. "counter.write_pointer"
    const char* title;    // one line: what is checked
    const char* expected; // what the library assumes of the driver
    const char* depends;  // which library behaviour rests on it
    double limitSeconds;  // the check's time limit
};

// The checks of one board kind, in the order the kit runs them.
const std::vector<CheckDef>& CounterChecks();
const std::vector<CheckDef>& DioChecks();

struct Check {
    const CheckDef* def = nullptr;
    std::string board; // "counter 1" / "dio 2"
    Result result = Result::NotRun;
    std::string seen;  // what the driver did (also for a pass)
    double seconds = 0.0;
};

struct Report {
    std::string kit;      // name and version
    std::string started;  // UTC, ISO 8601
    std::string velkaronPath, kcntPath, kdioPath;
    std::string driverKind; // "simulated ..." or "real"
    std::string recording;  // file, or empty: none
    std::string recordingNote;
    std::vector<std::string> notes;
    std::vector<Check> checks;
    bool interrupted = false;
    std::string fatal; // why the run ended early (a library not loaded, a board not registered)
};

const char* ResultName(Result r);
// The check of `name` in the report (null when its board is not checked).
Check* FindCheck(Report& report, const std::string& name);
int CountResult(const Report& report, Result r);

// `text` wrapped at word boundaries into lines of at most 79 columns, the
// first starting with `first`, the others indented as deep as `first`.
std::string Wrapped(const std::string& first, const std::string& text);

std::string ReportText(const Report& report);
// The report as JSON (nlohmann-json), keys in the order documented.
std::string ReportJson(const Report& report);

} // namespace conform
