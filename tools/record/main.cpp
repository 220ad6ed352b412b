// velkaron-record: records counter sampling and digital input acquisitions
// to files while they run (see --help and docs/recorder.md).
#include <windows.h>

#include <cstdio>
#include <string>

#include "options.h"
#include "progress.h"
#include "recording.h"

namespace {

record::StopSignal g_stop;

// Ctrl-C, Ctrl-Break, closing the console: the first asks for a drained
// stop, the second for an immediate one.
BOOL WINAPI OnConsoleControl(DWORD) {
    g_stop.requests.fetch_add(1);
    return TRUE;
}

void Error(const std::string& text) { record::ErrorLine(text); }

} // namespace

int main(int argc, char** argv) {
    const char* program = "velkaron-record";
    record::StdoutIsConsole();  // plain "\n" line ends when redirected
    record::Options options;
    std::string error;
    if (!record::ParseOptions(argc, argv, options, error)) {
        Error(error);
        std::fprintf(stderr, "Try '%s --help'.\n", program);
        return record::ExitBadOptions;
    }
    if (options.help) {
        record::PrintUsage(program);
        return record::ExitOk;
    }
    const record::Drivers drivers = record::FindDrivers();
    if (!record::CheckAgainstDrivers(options, drivers, error) ||
        !record::PrepareFolder(options.config.out, error)) {
        Error(error);
        return record::ExitBadOptions;
    }
    for (int i = 0; i < argc; ++i) options.config.command += (i ? " " : "") + std::string(argv[i]);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    const record::Outcome outcome = record::Record(options.config, drivers, g_stop);
    return outcome.exitCode;
}
