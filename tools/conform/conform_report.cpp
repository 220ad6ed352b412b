/*
 * Turns the record of a run into its two outputs, a plain text for the console and a JSON object,
 * both drawn from the same Report. Wrapped keeps the text within the column limit, while
 * ResultName and CountResult give both outputs the same words and totals. The results themselves
 * are not changed here; FindCheck hands out a check for its caller to fill in.
 */
#include "conform_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "json_file.h"
#include "tool_output.h"

namespace conform {

namespace {

constexpr size_t kColumns = velkaron_tools::kLineWidth; // a line of 80 wraps on an 80-column console

} // namespace

std::string Wrapped(const std::string& first, const std::string& text) {
    // The label must be shorter than a line: a room of zero would keep the cutting loop below from
    // moving on.
    const size_t room = kColumns - first.size();
    // A word longer than a line (a long path) is cut, so that no line is
    // wider than kColumns; the rest is wrapped at spaces as every tool wraps.
    std::string cut;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        // With room for 60, a path of 150 characters becomes pieces of 60, 60 and 30. Several
        // spaces in a row enclose empty words, which add nothing, so they shrink to one.
        for (size_t from = at; from < end; from += room)
            cut += (cut.empty() ? "" : " ") + text.substr(from, std::min(room, end - from));
        at = end + 1;
    }
    const std::string lines = velkaron_tools::Wrap(cut, room, 0);
    const std::string indent(first.size(), ' ');
    std::string out;
    size_t start = 0;
    // A line is written before the end is tested, so a label with an empty text still gets its
    // line.
    for (bool firstLine = true;; firstLine = false) {
        const size_t end = lines.find('\n', start);
        out += (firstLine ? first : indent) +
               lines.substr(start, end == std::string::npos ? end : end - start) + "\n";
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

const char* ResultName(Result r) {
    switch (r) {
    case Result::Pass: return "pass";
    case Result::Differs: return "differs";
    case Result::Skipped: return "skipped";
    default: return "not run";
    }
}

Check* FindCheck(Report& report, const std::string& name) {
    // The pointer returned leads into the vector and holds only until checks are added to it.
    for (Check& c : report.checks)
        if (name == c.def->name) return &c;
    return nullptr;
}

int CountResult(const Report& report, Result r) {
    int n = 0;
    for (const Check& c : report.checks) n += c.result == r ? 1 : 0;
    return n;
}

std::string ReportText(const Report& r) {
    std::string t;
    t += Wrapped("", r.kit + " report, started " + r.started);
    t += Wrapped("library:   ", r.velkaronPath);
    t += Wrapped("counter:   ", r.kcntPath);
    t += Wrapped("digital:   ", r.kdioPath);
    t += Wrapped("drivers:   ", r.driverKind);
    t += Wrapped("recording: ", r.recording.empty() ? "none (" + r.recordingNote + ")" : r.recording);
    for (const std::string& n : r.notes) t += Wrapped("note:      ", n);
    if (!r.fatal.empty()) t += Wrapped("stopped:   ", r.fatal);
    if (r.interrupted) t += "interrupted: checks not reached are marked not run; boards released\n";
    t += "\n";
    char line[160];
    for (const Check& c : r.checks) {
        // The widths are minimums: a longer name or board is shown whole and pushes the later
        // columns to the right.
        std::snprintf(line, sizeof line, "%-8s %-32s %-12s %6.2f s", ResultName(c.result),
                      c.def->name, c.board.c_str(), c.seconds);
        t += std::string(line) + "\n"; // fixed columns, within 80
        t += Wrapped("  ", c.def->title);
        // What was expected and what depends on it are shown only for a check that differs; the
        // others stay short, with what was seen when there is something to say.
        if (c.result == Result::Differs) {
            t += Wrapped("  expected: ", c.def->expected);
            t += Wrapped("  seen:     ", c.seen);
            t += Wrapped("  depends:  ", c.def->depends);
        } else if (!c.seen.empty()) {
            t += Wrapped("  seen:     ", c.seen);
        }
    }
    // Result has four values, so the four counts add up to the number of checks.
    std::snprintf(line, sizeof line, "\n%d checks: %d pass, %d differ, %d skipped, %d not run\n",
                  static_cast<int>(r.checks.size()), CountResult(r, Result::Pass),
                  CountResult(r, Result::Differs), CountResult(r, Result::Skipped),
                  CountResult(r, Result::NotRun));
    t += line;
    return t;
}

std::string ReportJson(const Report& r) {
    using nlohmann::ordered_json;
    // The ordered type keeps the keys as inserted, where the plain one would sort them by name.
    ordered_json j;
    j["kit"] = r.kit;
    j["started"] = r.started;
    j["library"] = r.velkaronPath;
    j["driver"] = {{"kind", r.driverKind}, {"counter", r.kcntPath}, {"dio", r.kdioPath}};
    // A missing recording becomes null, so a reader need not tell an empty path from a real one.
    j["recording"] = r.recording.empty() ? ordered_json(nullptr) : ordered_json(r.recording);
    j["interrupted"] = r.interrupted;
    j["stopped"] = r.fatal.empty() ? ordered_json(nullptr) : ordered_json(r.fatal);
    j["notes"] = r.notes;
    j["checks"] = ordered_json::array();
    for (const Check& c : r.checks) {
        // Seconds are rounded to milliseconds: 1.23456 is written as 1.235.
        j["checks"].push_back({{"name", c.def->name},
                               {"board", c.board},
                               {"result", ResultName(c.result)},
                               {"title", c.def->title},
                               {"expected", c.def->expected},
                               {"seen", c.seen},
                               {"depends", c.def->depends},
                               {"seconds", std::round(c.seconds * 1000.0) / 1000.0}});
    }
    j["summary"] = {{"pass", CountResult(r, Result::Pass)},
                    {"differs", CountResult(r, Result::Differs)},
                    {"skipped", CountResult(r, Result::Skipped)},
                    {"not_run", CountResult(r, Result::NotRun)}};
    return velkaron_tools::JsonText(j);
}

} // namespace conform
