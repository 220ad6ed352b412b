/*
 * Runs the registered benchmark groups in ascending order, gathers their figures in one Results
 * and turns the targets into the exit code. Registrar objects fill a shared list, which main sorts
 * and walks after the module is attached. Results::Add and Results::Note print an entry at once
 * and also keep it, since the JSON file and the closing verdict are built from the stored entries.
 * The same fixed loop is timed before and after the groups, so a change in machine speed during
 * the run shows up in the figures.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench.h"
#include "frame/module.h"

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
        // The volatile read hides the start value from the compiler, and the store after the loop
        // keeps x in use; without them the loop could be computed ahead of time or dropped.
        volatile uint64_t seed = 0x9E3779B97F4A7C15ull;
        uint64_t x = seed;
        const double t0 = Now();
        for (int i = 0; i < 20000000; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
        const double t = Now() - t0;
        seed = x;
        best = std::min(best, t);
    }
    // Nanoseconds for the whole loop of 20 million steps, not for one step: a best time of 0.02 s
    // gives 2e7.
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

double Now() {
    // The counter's frequency is fixed while the system runs, so it is queried once and reused.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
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

// Whether `name` is one of the comma-separated names of `list`.
bool Listed(const char* list, const char* name) {
    const size_t n = std::strlen(name);
    for (const char* at = list; *at;) {
        const char* end = std::strchr(at, ',');
        const size_t len = end ? static_cast<size_t>(end - at) : std::strlen(at);
        // Lengths are compared first, so a name that is only a prefix of a list entry, or the
        // reverse, does not match.
        if (len == n && std::strncmp(at, name, n) == 0) return true;
        if (!end) break;
        at = end + 1;
    }
    return false;
}

void WriteJson(const char* path, const bench::Results& results) {
    FILE* f = std::fopen(path, "w");
    // A file that cannot be opened costs only the JSON output; the verdict and the exit code still
    // follow.
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return;
    }
    // The figures as "key": value, then under "targets" each target with
    // the figure's pass mark, and the units under "units".
    const auto& all = results.All();
    std::fprintf(f, "{\n");
    // Each line may end in a comma because the "units" object always follows.
    for (const auto& fig : all) std::fprintf(f, "  \"%s\": %.6g,\n", fig.key.c_str(), fig.value);
    for (const auto& note : results.Notes())
        std::fprintf(f, "  \"%s\": \"%s\",\n", note.first.c_str(), note.second.c_str());
    std::fprintf(f, "  \"units\": {");
    for (size_t i = 0; i < all.size(); ++i)
        std::fprintf(f, "%s\n    \"%s\": \"%s\"", i ? "," : "", all[i].key.c_str(), all[i].unit.c_str());
    std::fprintf(f, "\n  },\n  \"targets\": {");
    // A flag, not the index, decides the comma here: figures without a target are skipped, so the
    // first one written need not be at index 0.
    bool first = true;
    for (const auto& fig : all) {
        if (fig.target.kind == bench::Target::None) continue;
        const char* op = fig.target.kind == bench::Target::AtLeast  ? ">="
                         : fig.target.kind == bench::Target::AtMost ? "<="
                                                                    : "<";
        std::fprintf(f, "%s\n    \"%s\": {\"op\": \"%s\", \"value\": %.6g, \"pass\": %s}", first ? "" : ",",
                     fig.key.c_str(), op, fig.target.value, fig.target.Met(fig.value) ? "true" : "false");
        first = false;
    }
    std::fprintf(f, "\n  }\n}\n");
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    const char* jsonPath = nullptr;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails this test and ends in the usage text and
        // exit code 2.
        if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            jsonPath = argv[++i];
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            bench::g_quick = true;
        } else {
            std::fprintf(stderr, "usage: velkaron_bench [--json FILE] [--only GROUP[,GROUP...]] [--quick]\n"
                                 "exit code 0 when every target is met, 3 when one is missed\n");
            return 2;
        }
    }
    // The benchmark links the library's code directly and calls its
    // internals, so it sets the module up as the DLL's load would.
    velkaron::ModuleAttach(GetModuleHandleA(nullptr));

    auto& groups = bench::Groups();
    // Groups with equal order numbers have no guaranteed order among themselves, as std::sort is
    // not stable.
    std::sort(groups.begin(), groups.end(),
              [](const bench::Group& a, const bench::Group& b) { return a.order < b.order; });
    bench::Results results;
    std::printf("machine\n");
    results.Add("cpu_canary_ns", bench::CanaryNs(), "ns");
    for (auto& g : groups) {
        // A name in the list that matches no group is not reported; that part of the list simply
        // runs nothing.
        if (only && !Listed(only, g.name)) continue;
        std::printf("%s\n", g.name);
        g.fn(results);
    }
    std::printf("machine\n");
    // Has its own key so that both timings are kept and can be compared.
    results.Add("cpu_canary_end_ns", bench::CanaryNs(), "ns");
    if (jsonPath) WriteJson(jsonPath, results);
    // The run's verdict; scripts/bench.sh gives the one over all runs.
    int targets = 0, met = 0;
    for (const bench::Figure& f : results.All()) {
        if (f.target.kind == bench::Target::None) continue;
        ++targets;
        if (f.target.Met(f.value)) ++met;
    }
    std::printf("%d of %d targets met in this run\n", met, targets);
    if (bench::Quick()) std::printf("(--quick: shorter windows; the targets are set for full runs)\n");
    // A run that reported no targets has 0 of 0 met and returns 0.
    return met == targets ? 0 : 3;
}
