// velkaron-conform: checks a board's drivers against what Velkaron assumes
// of them (see docs/conform.md). The work is in the kit's library; this is
// the program around it: options, Ctrl-C, exit code.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "conform_options.h"
#include "conform_report.h"
#include "conform_run.h"
#include "conform_session.h"

namespace {

HANDLE g_finished = nullptr; // set once the boards are released and the report written

BOOL WINAPI OnConsoleEvent(DWORD event) {
    conform::RequestInterrupt();
    // Stopped at once, whatever the main thread is waiting for; the main
    // thread then releases the boards on the thread that registered them.
    conform::StopActiveSession();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: give the main thread the time
        // to release the boards.
        if (g_finished) WaitForSingleObject(g_finished, 4000);
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    // Plain line ends, also when redirected to a file.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    conform::Options options;
    std::string error;
    if (!conform::ParseOptions(argc, argv, options, error)) {
        const std::string text = conform::Wrapped("velkaron-conform: ", error) +
                                 "(velkaron-conform --help shows the options)\n";
        std::fputs(text.c_str(), stderr);
        return conform::kExitBadOptions;
    }
    if (options.help) {
        std::fputs(conform::Usage().c_str(), stdout);
        return conform::kExitPass;
    }
    g_finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    conform::Report report;
    options.arrangeTap = options.record;
    const int code = conform::RunKit(options, report, true);
    if (g_finished) SetEvent(g_finished);
    return code;
}
