// Writes the counter frames the stream kept as CSV.
#pragma once

#include <string>

#include "results.h"

namespace demo {

// Returns false (and prints why) when the file cannot be written.
bool WriteCounterCsv(const std::string& path, const CounterRun& run);

} // namespace demo
