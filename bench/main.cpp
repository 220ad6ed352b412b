#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "bench.h"
#include "frame/module.h"
#include "json_file.h"
#include "tool_options.h"
#include "tool_output.h"

namespace bench {

namespace {
struct Group {
    int order;
    const char* name;
    BenchFn fn;
};
// Built on the first call, so a Registrar constructed during static initialization of another
// source file finds the list ready, whatever order the files are initialized in.
std::vector<Group>& Groups() {
    static std::vector<Group> groups;
    return groups;
}
bool g_quick = false;

// A fixed integer loop that touches no memory: its time shows how fast the
// machine ran this process at that moment, so figures of different runs
// can be compared against it. Best of 5.
double CanaryNs() {
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        volatile uint64_t seed = 0x9E3779B97F4A7C15ull;
        uint64_t x = seed;
        const double t0 = Seconds();
        for (int i = 0; i < 20000000; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
        const double t = Seconds() - t0;
        seed = x;
        best = std::min(best, t);
    }
    return best * 1e9;
}
} // namespace

// A NaN compares false and so misses every kind of target. A figure without a target answers true,
// so callers test the kind first to keep it out of their tallies.
bool Target::Met(double v) const {
    switch (kind) {
    case AtLeast: return v >= value;
    case AtMost: return v <= value;
    case Below: return v < value;
    default: return true;
    }
}

std::string Target::Text() const {
    char text[64];
    const char* op = kind == AtLeast ? ">=" : kind == AtMost ? "<=" : kind == Below ? "<" : "";
    if (kind == None) return "";
    std::snprintf(text, sizeof text, "%s %g", op, value);
    return text;
}

namespace {
// A value in at most 12 columns: millions and more with an M.
std::string ValueText(double v) {
    char text[32];
    const double a = v < 0 ? -v : v;
    // The M form starts at ten million: 2500000 prints in full, 25000000 as 25.0 M.
    if (a >= 1e7)
        std::snprintf(text, sizeof text, "%.1f M", v / 1e6);
    else if (a >= 1000)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}
} // namespace

void Results::Add(const std::string& key, double value, const std::string& unit, Target target) {
    // Keys are not checked for duplicates: a repeated key is stored and printed again, while Get
    // goes on answering the first.
    figures_.push_back(Figure{key, value, unit, target});
    // Key, value, unit, target, mark: 71 columns with the longest key.
    char line[160];
    if (target.kind == Target::None)
        std::snprintf(line, sizeof line, "  %-30s %12s %s\n", key.c_str(), ValueText(value).c_str(), unit.c_str());
    else
        std::snprintf(line, sizeof line, "  %-30s %12s %-8s %-9s %s\n", key.c_str(), ValueText(value).c_str(),
                      unit.c_str(), target.Text().c_str(), target.Met(value) ? "pass" : "FAIL");
    std::fputs(line, stdout); // one call per line: Wine's console writes characters singly
    // Flushed so that finished figures are already out if a later group hangs or crashes.
    std::fflush(stdout);
}

void Results::Note(const std::string& key, const std::string& text) {
    notes_.emplace_back(key, text);
    char line[256];
    std::snprintf(line, sizeof line, "  %-30s %s\n", key.c_str(), text.c_str());
    std::fputs(line, stdout);
    std::fflush(stdout);
}

double Results::Get(const std::string& key, double absent) const {
    for (const Figure& f : figures_)
        if (f.key == key) return f.value;
    return absent;
}

Registrar::Registrar(int order, const char* name, BenchFn fn) {
    Groups().push_back(Group{order, name, std::move(fn)});
}

bool Quick() { return g_quick; }

double Median(std::vector<double>& samples) { return Percentile(samples, 0.5); }

// Sorts the caller's vector in place, then interpolates between the two nearest samples. p must
// lie in 0 to 1, because it selects the index directly. For 1, 2, 3, 4 and p 0.5, at is 1.5, lo is
// 1 and hi is 2, giving 2 + (3 - 2) * 0.5 = 2.5.
double Percentile(std::vector<double>& samples, double p) {
    // Without this, size() - 1 would wrap around for an empty vector.
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const double at = p * static_cast<double>(samples.size() - 1);
    const size_t lo = static_cast<size_t>(at);
    // At p 1 lo is already the last sample, so hi is held there too.
    const size_t hi = std::min(lo + 1, samples.size() - 1);
    return samples[lo] + (samples[hi] - samples[lo]) * (at - static_cast<double>(lo));
}

} // namespace bench

namespace {

constexpr const char* kToolName = "velkaron_bench";

// The figures as "key": value, the notes as "key": "text", then under
// "units" each figure's unit and under "targets" each target with the
// figure's pass mark. In the order recorded.
bool WriteJson(const std::string& path, const bench::Results& results) {
    nlohmann::ordered_json j;
    const auto& all = results.All();
    for (const auto& fig : all) j[fig.key] = fig.value;
    for (const auto& note : results.Notes()) j[note.first] = note.second;
    j["units"] = nlohmann::ordered_json::object();
    for (const auto& fig : all) j["units"][fig.key] = fig.unit;
    j["targets"] = nlohmann::ordered_json::object();
    for (const auto& fig : all) {
        if (fig.target.kind == bench::Target::None) continue;
        const char* op = fig.target.kind == bench::Target::AtLeast  ? ">="
                         : fig.target.kind == bench::Target::AtMost ? "<="
                                                                    : "<";
        j["targets"][fig.key] = {{"op", op}, {"value", fig.target.value}, {"pass", fig.target.Met(fig.value)}};
    }
    std::string error;
    if (velkaron_tools::WriteJsonFile(path, j, error)) return true;
    velkaron_tools::ErrorLine(kToolName, error);
    return false;
}

// The names of the registered groups, in their order.
std::vector<std::string> GroupNames() {
    std::vector<std::string> names;
    for (const bench::Group& g : bench::Groups()) names.push_back(g.name);
    return names;
}

} // namespace

int main() {
    velkaron_tools::PrepareStandardStreams();
    auto& groups = bench::Groups();
    std::sort(groups.begin(), groups.end(),
              [](const bench::Group& a, const bench::Group& b) { return a.order < b.order; });
    std::string jsonPath;
    std::vector<std::string> only;
    bool help = false;
    const velkaron_tools::OptionTable table = {
        velkaron_tools::PathName("--json", "FILE", "also write the figures as one JSON object", jsonPath)
            .Default(""),
        velkaron_tools::ChoiceList("--only", "GROUP[,GROUP...]", "run these groups alone", GroupNames(), only),
        velkaron_tools::Flag("--quick", "shorter windows, for trying it out (the targets are set for full runs)",
                             bench::g_quick),
        velkaron_tools::Flag("--help", "this text", help),
    };
    std::string error;
    if (!velkaron_tools::ParseCommandLine(table, error)) {
        velkaron_tools::ErrorLine(kToolName, error);
        return 2;
    }
    if (help) {
        velkaron_tools::WriteLine(stdout, velkaron_tools::UsageText(kToolName, table, "",
                                                                    "Exit code: 0 when every target is met, 3 "
                                                                    "when one is missed, 2 bad options, 4 the "
                                                                    "JSON file not written."));
        return 0;
    }
    // The benchmark links the library's code directly and calls its
    // internals, so it sets the module up as the DLL's load would.
    velkaron::ModuleAttach(GetModuleHandleA(nullptr));

    bench::Results results;
    std::printf("machine\n");
    results.Add("cpu_canary_ns", bench::CanaryNs(), "ns");
    for (auto& g : groups) {
        if (!only.empty() && std::find(only.begin(), only.end(), g.name) == only.end()) continue;
        std::printf("%s\n", g.name);
        g.fn(results);
    }
    std::printf("machine\n");
    results.Add("cpu_canary_end_ns", bench::CanaryNs(), "ns");
    if (!jsonPath.empty() && !WriteJson(jsonPath, results)) return 4;
    // The run's verdict; scripts/bench.sh gives the one over all runs.
    int targets = 0, met = 0;
    for (const bench::Figure& f : results.All()) {
        if (f.target.kind == bench::Target::None) continue;
        ++targets;
        if (f.target.Met(f.value)) ++met;
    }
    std::printf("%d of %d targets met in this run\n", met, targets);
    if (bench::Quick()) std::printf("(--quick: shorter windows; the targets are set for full runs)\n");
    return met == targets ? 0 : 3;
}
