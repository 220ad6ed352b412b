// The recorder's command line: parsed and checked completely before any
// board is touched.
#pragma once

#include <string>
#include <vector>

#include "recording.h"

namespace record {

struct Options {
    Config config;
    bool help = false;
    bool rateGiven = false, dioRateGiven = false;
};

// Limits, stated by --help and enforced here.
constexpr int kMaxAcquisitions = 16;
constexpr double kMaxCounterValues = 40000000;   // rate x channels, values/s, simulated
constexpr double kMaxCsvRows = 1000000;          // CSV rows/s per acquisition, simulated
constexpr uint32_t kMaxRingValues = 64u << 20;   // ring: 256 MiB per acquisition

// Parses the arguments after the program's name (UTF-8). False with
// `error` on a bad option.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
// The checks that need the driver libraries (found, simulated or not); none
// touches a board.
bool CheckAgainstDrivers(const Options& options, const Drivers& drivers, std::string& error);
// The output folder made (new or empty) and shown to take a file.
bool PrepareFolder(const std::string& folder, std::string& error);
std::string UsageText(const std::string& program);

} // namespace record
