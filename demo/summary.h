// Prints the summary table of all runs.
#pragma once

#include "data_files.h"
#include "results.h"

namespace demo {

void PrintSummary(const CounterRun& counter, const NewestRun& newest, const DioRun& dio,
                  const DataFiles& files, bool filesWritten, int failures);

} // namespace demo
