// Prints the summary table of all runs.
#pragma once

#include <string>

#include "results.h"

namespace demo {

struct Files {
    std::string csv;
    std::string svg;
    bool written = false;
};

void PrintSummary(const CounterRun& counter, const NewestRun& newest, const DioRun& dio,
                  const Files& files, int failures);

} // namespace demo
