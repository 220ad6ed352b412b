/*
 * Renders a Report as text for reading and as JSON for programs, and writes such text to disk.
 * Both forms walk the same checks in order and take result words and totals from the same helpers,
 * so they agree. Rendering leaves the report unchanged; FindCheck is the one function here that
 * hands out a pointer through which a check can be altered.
 */
#include "conform_report.h"

#include <cstdio>

namespace conform {

namespace {

constexpr size_t kColumns = 79; // a line of 80 wraps on an 80-column console

} // namespace

// Words are split at spaces and joined with one, so runs of spaces collapse. `first` must be
// shorter than kColumns, as the text gets the room it leaves. Empty text still gives the label's
// line.
std::string Wrapped(const std::string& first, const std::string& text) {
    const std::string indent(first.size(), ' ');
    std::string out;
    std::string line = first;
    size_t i = 0;
    bool lineHasWord = false;
    while (i < text.size()) {
        const size_t space = text.find(' ', i);
        const size_t end = space == std::string::npos ? text.size() : space;
        std::string word = text.substr(i, end - i);
        i = end == text.size() ? end : end + 1;
        if (word.empty()) continue;
        const size_t room = kColumns - indent.size();
        // An 11-column label leaves room for 68, so a 150-character path fills two lines and
        // leaves 14 characters, which later words may follow.
        while (word.size() > room) { // a word longer than a line is cut
            if (lineHasWord) {
                out += line + "\n";
                line = indent;
            }
            out += line + word.substr(0, room) + "\n";
            word.erase(0, room);
            line = indent;
            lineHasWord = false;
        }
        if (lineHasWord && line.size() + 1 + word.size() > kColumns) {
            out += line + "\n";
            line = indent;
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
    }
    return out + line + "\n";
}

namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character; as unsigned it is copied unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

// These words go into both reports: programs reading the JSON may depend on them, and the text
// report gives them 8 columns.
const char* ResultName(Result r) {
    switch (r) {
    case Result::Pass: return "pass";
    case Result::Differs: return "differs";
    case Result::Skipped: return "skipped";
    default: return "not run";
    }
}

// Gives the first match, or null for an unknown name. The pointer leads into `report.checks`
// itself and holds only while that element stays in place.
Check* FindCheck(Report& report, const std::string& name) {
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
        // The line is 63 columns wide: 8 + 32 + 12 + 6, three spaces and " s". Widths pad but
        // don't cut, so a longer name shifts the rest.
        std::snprintf(line, sizeof line, "%-8s %-32s %-12s %6.2f s", ResultName(c.result),
                      c.def->name, c.board.c_str(), c.seconds);
        t += std::string(line) + "\n"; // fixed columns, within 80
        t += Wrapped("  ", c.def->title);
        if (c.result == Result::Differs) {
            t += Wrapped("  expected: ", c.def->expected);
            t += Wrapped("  seen:     ", c.seen);
            t += Wrapped("  depends:  ", c.def->depends);
        } else if (!c.seen.empty()) {
            t += Wrapped("  seen:     ", c.seen);
        }
    }
    std::snprintf(line, sizeof line, "\n%d checks: %d pass, %d differ, %d skipped, %d not run\n",
                  static_cast<int>(r.checks.size()), CountResult(r, Result::Pass),
                  CountResult(r, Result::Differs), CountResult(r, Result::Skipped),
                  CountResult(r, Result::NotRun));
    t += line;
    return t;
}

std::string ReportJson(const Report& r) {
    std::string j = "{\n";
    j += "  \"kit\": " + JsonString(r.kit) + ",\n";
    j += "  \"started\": " + JsonString(r.started) + ",\n";
    j += "  \"library\": " + JsonString(r.velkaronPath) + ",\n";
    j += "  \"driver\": {\"kind\": " + JsonString(r.driverKind) + ", \"counter\": " +
         JsonString(r.kcntPath) + ", \"dio\": " + JsonString(r.kdioPath) + "},\n";
    // An empty path becomes null; the reason in `recordingNote` appears only in the text report.
    j += "  \"recording\": " + (r.recording.empty() ? std::string("null") : JsonString(r.recording)) +
         ",\n";
    j += "  \"interrupted\": " + std::string(r.interrupted ? "true" : "false") + ",\n";
    j += "  \"stopped\": " + (r.fatal.empty() ? std::string("null") : JsonString(r.fatal)) + ",\n";
    j += "  \"notes\": [";
    for (size_t i = 0; i < r.notes.size(); ++i) j += (i ? ", " : "") + JsonString(r.notes[i]);
    j += "],\n  \"checks\": [\n";
    char num[64];
    // The comma after a check depends on its place, as JSON allows none after the last.
    for (size_t i = 0; i < r.checks.size(); ++i) {
        const Check& c = r.checks[i];
        std::snprintf(num, sizeof num, "%.3f", c.seconds);
        j += "    {\"name\": " + JsonString(c.def->name) + ", \"board\": " + JsonString(c.board) +
             ", \"result\": " + JsonString(ResultName(c.result)) + ",\n     \"title\": " +
             JsonString(c.def->title) + ",\n     \"expected\": " + JsonString(c.def->expected) +
             ",\n     \"seen\": " + JsonString(c.seen) + ",\n     \"depends\": " +
             JsonString(c.def->depends) + ", \"seconds\": " + num + "}" +
             (i + 1 < r.checks.size() ? ",\n" : "\n");
    }
    std::snprintf(num, sizeof num, "{\"pass\": %d, \"differs\": %d, \"skipped\": %d, \"not_run\": %d}",
                  CountResult(r, Result::Pass), CountResult(r, Result::Differs),
                  CountResult(r, Result::Skipped), CountResult(r, Result::NotRun));
    j += "  ],\n  \"summary\": " + std::string(num) + "\n}\n";
    return j;
}

// Binary mode keeps each "\n" a single byte. An existing file is replaced, but the folder must
// exist already, since fopen doesn't create it.
bool WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write. Its own failure
    // counts too, as buffered data may be written only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace conform
