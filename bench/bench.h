// The benchmark program's registry: each bench_*.cpp file registers the
// figures it measures; main runs them all in one process and prints them,
// each with its target and a pass/fail mark when it has one, and with
// --json FILE also writes them as one JSON object.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "clock.h"

namespace bench {

// What a figure must reach: at least, at most or below a value; None for a
// figure printed for reference only.
struct Target {
    enum Kind { None, AtLeast, AtMost, Below } kind = None;
    double value = 0;
    bool Met(double v) const;
    std::string Text() const; // ">= 0.95", "" for None
};
inline Target AtLeast(double v) { return Target{Target::AtLeast, v}; }
inline Target AtMost(double v) { return Target{Target::AtMost, v}; }
inline Target Below(double v) { return Target{Target::Below, v}; }

struct Figure {
    std::string key;
    double value;
    std::string unit;
    Target target;
};

class Results {
public:
    // Records one figure under its JSON key (and prints it at once).
    void Add(const std::string& key, double value, const std::string& unit = "",
             Target target = Target{});
    // Records a text under its JSON key (and prints it): what a figure
    // cannot say as a number, such as why a search stopped.
    void Note(const std::string& key, const std::string& text);
    const std::vector<Figure>& All() const { return figures_; }
    const std::vector<std::pair<std::string, std::string>>& Notes() const { return notes_; }
    // The value of a figure recorded earlier in this run, or `absent`.
    double Get(const std::string& key, double absent = -1) const;

private:
    std::vector<Figure> figures_;
    std::vector<std::pair<std::string, std::string>> notes_;
};

using BenchFn = std::function<void(Results&)>;

// Registered at static initialisation; `order` sorts the groups.
struct Registrar {
    Registrar(int order, const char* name, BenchFn fn);
};

// Seconds on the high-resolution counter, and a counter reading (the
// simulator's call log) on the same scale.
using velkaron_tools::Seconds;
using velkaron_tools::TicksToSeconds;

// --quick: shorter windows and trials, for trying the benchmark out; the
// figures of a quick run are not the ones the targets are set for.
bool Quick();

// The median of a set of samples (which it sorts); 0 when empty.
double Median(std::vector<double>& samples);
// The sample at fraction p (0..1) of the sorted samples.
double Percentile(std::vector<double>& samples, double p);

} // namespace bench
