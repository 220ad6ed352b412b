// The benchmark program's registry: each bench_*.cpp file registers the
// figures it measures; main runs them all in one process and prints them,
// and with --json FILE also writes them as one JSON object.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace bench {

class Results {
public:
    // Records one figure under its JSON key (and prints it at once).
    void Add(const std::string& key, double value, const std::string& unit = "");
    const std::vector<std::pair<std::string, double>>& All() const { return values_; }

private:
    std::vector<std::pair<std::string, double>> values_;
};

using BenchFn = std::function<void(Results&)>;

// Registered at static initialisation; `order` sorts the groups.
struct Registrar {
    Registrar(int order, const char* name, BenchFn fn);
};

// Seconds on the high-resolution counter.
double Now();

} // namespace bench
