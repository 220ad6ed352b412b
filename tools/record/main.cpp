// velkaron-record: records counter sampling and digital input acquisitions
// to files while they run (see --help and docs/recorder.md).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "progress.h"
#include "recording.h"
#include "tool_output.h"
#include "unicode_names.h"

namespace {

record::StopSignal stopRequests;

// Ctrl-C, Ctrl-Break, closing the console: the first asks for a drained
// stop, the second for an immediate one.
BOOL WINAPI OnConsoleControl(DWORD) {
    stopRequests.requests.fetch_add(1);
    return TRUE;
}

} // namespace

int main() {
    const char* program = "velkaron-record";
    velkaron_tools::PrepareStandardStreams();  // plain "\n" line ends when redirected
    const std::vector<std::string> args = velkaron_tools::Utf8Arguments();
    record::Options options;
    std::string error;
    if (!record::ParseOptions(std::vector<std::string>(args.begin() + 1, args.end()), options, error)) {
        record::ErrorLine(error);
        std::fprintf(stderr, "Try '%s --help'.\n", program);
        return record::ExitBadOptions;
    }
    if (options.help) {
        velkaron_tools::WriteLine(stdout, record::UsageText(program));
        return record::ExitOk;
    }
    const record::Drivers drivers = record::FindDrivers();
    if (!record::CheckAgainstDrivers(options, drivers, error) ||
        !record::PrepareFolder(options.config.out, error)) {
        record::ErrorLine(error);
        return record::ExitBadOptions;
    }
    options.config.command = velkaron_tools::CommandLineText(args);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    return record::Record(options.config, drivers, stopRequests).exitCode;
}
