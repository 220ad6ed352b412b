// Command-line options of the demo.
#pragma once

#include <cstdint>
#include <string>

namespace demo {

struct Options {
    double seconds = 3.0;     // length of the main counter run
    uint32_t rate = 100000;   // counter frames per second
    int channels = 3;         // counter channels per frame, 1..8
    std::string out = "demo-out";
    bool help = false;
};

// Parses argv. Returns true on success (help may be set); on failure
// `error` says what was wrong.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
void PrintUsage(const char* program);

} // namespace demo
