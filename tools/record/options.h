// The recorder's command line: parsed and checked completely before any
// board is touched.
#pragma once

#include <string>

#include "recording.h"

namespace record {

struct Options {
    Config config;
    bool help = false;
    bool rateGiven = false, dioRateGiven = false;
};

// Limits, stated by --help and enforced here.
constexpr int kMaxAcquisitions = 16;
constexpr double kMaxCounterRate = 10000000;     // frames/s, simulated
constexpr double kMaxCounterValues = 40000000;   // rate x channels, values/s, simulated
constexpr double kMaxDioRate = 50000000;         // values/s, simulated
constexpr double kMaxCsvRows = 1000000;          // CSV rows/s per acquisition, simulated
constexpr uint32_t kMaxRingValues = 64u << 20;   // ring: 256 MiB per acquisition

// Parses argv. False with `error` on a bad option.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
// The checks that need the driver libraries (found, simulated or not) and
// the output folder (new or empty); none touches a board.
bool CheckAgainstDrivers(const Options& options, const Drivers& drivers, std::string& error);
bool PrepareFolder(const std::string& folder, std::string& error);
void PrintUsage(const char* program);

} // namespace record
