// velkaron-conform: checks a board's drivers against what Velkaron assumes
// of them (see docs/conform.md). The work is in the kit's library; this is
// the program around it: options, Ctrl-C, exit code.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conform_options.h"
#include "conform_report.h"
#include "conform_run.h"
#include "conform_session.h"
#include "tool_output.h"
#include "unicode_names.h"

namespace {

// What the console control handler reaches: it takes no argument, so the
// program keeps these for it (and only it) at file scope.
struct ConsoleStop {
    conform::Interrupt interrupt;
    HANDLE finished = nullptr; // set once the boards are released and the report written
};
ConsoleStop g_console;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // The boards are stopped at once, whatever the main thread is waiting
    // for; the main thread then releases them on the thread that registered
    // them.
    g_console.interrupt.Request();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: give the main thread the time
        // to release the boards.
        if (g_console.finished) WaitForSingleObject(g_console.finished, 4000);
    }
    return TRUE;
}

} // namespace

int main() {
    velkaron_tools::PrepareStandardStreams(); // plain line ends, also when redirected to a file
    conform::Options options;
    std::string error;
    std::vector<std::string> args = velkaron_tools::Utf8Arguments();
    if (!args.empty()) args.erase(args.begin()); // the program's name
    if (!conform::ParseOptions(args, options, error)) {
        velkaron_tools::ErrorLine("velkaron-conform",
                                  error + " (velkaron-conform --help shows the options)");
        return conform::kExitBadOptions;
    }
    if (options.help) {
        velkaron_tools::WriteLine(stdout, conform::Usage());
        return conform::kExitPass;
    }
    g_console.finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    conform::Report report;
    options.arrangeTap = options.record;
    const int code = conform::RunKit(options, report, true, g_console.interrupt);
    if (g_console.finished) SetEvent(g_console.finished);
    return code;
}
