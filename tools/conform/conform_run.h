// One run of the kit: the libraries loaded, the named boards checked,
// everything stopped and released, the report written.
#pragma once
#include "conform_options.h"
#include "conform_report.h"
#include "conform_session.h"

namespace conform {

// Runs the checks `options` name and writes the report into options.out.
// Returns the exit code (ExitCode); `report` receives the findings. Errors
// go to stderr; with `progress`, each check's result goes to stdout as it
// ends; `interrupt` lets another thread (a console control handler) stop
// the run. May run several times in one process.
int RunKit(const Options& options, Report& report, bool progress, Interrupt& interrupt);

} // namespace conform
