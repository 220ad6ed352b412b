// The reliability lane's program. Run plainly it runs its tests, each of
// which starts this program again as a child for the scenario itself
// (--child with a filter naming one Child_* test), so a crash or a hang of
// the library ends only the child.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace lane {
void SetChild(bool child);
}

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "child crashed: exception 0x%08lx at %p\n",
                                info->ExceptionRecord->ExceptionCode,
                                info->ExceptionRecord->ExceptionAddress);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
    // Ends here rather than starting a debugger that would wait.
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char** argv) {
    bool child = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--child") == 0) child = true;
    testing::InitGoogleTest(&argc, argv);
    lane::SetChild(child);
    if (child) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        SetUnhandledExceptionFilter(ReportCrash);
    } else {
        // The Child_* tests are the scenarios; the parent runs their proxies.
        std::string filter = testing::GTEST_FLAG(filter);
        filter += filter.find('-') == std::string::npos ? "-Child_*" : ":Child_*";
        testing::GTEST_FLAG(filter) = filter;
    }
    return RUN_ALL_TESTS();
}
