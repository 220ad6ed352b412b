// Velkaron demo host: registers a counter board and a digital I/O board on
// this thread, runs one acquisition of each kind against the simulated
// boards while this thread pumps the board windows' messages, checks every
// frame, and writes a CSV and an SVG plot of the counter frames.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "counter_run.h"
#include "csv_writer.h"
#include "dio_run.h"
#include "host.h"
#include "options.h"
#include "results.h"
#include "summary.h"
#include "svg_plot.h"
#include "boardsim.h"
#include "velkaron.h"

namespace {

constexpr int16_t kCounterId = 1;
constexpr int16_t kDioId = 2;

} // namespace

int main(int argc, char** argv) {
    using namespace demo;
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "velkaron_demo: %s\nTry 'velkaron_demo --help'.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        PrintUsage("velkaron_demo");
        return 0;
    }
    Now();

    // Both boards are registered here, so their windows' messages are
    // dispatched by this thread's pump.
    int32_t counterWindow = 0, dioWindow32 = 0;
    if (!Check("Velkaron_Init", Velkaron_Init(kCounterId, &counterWindow, 64, 1024, 16))) return 1;
    if (!Check("Velkaron_DioInit", Velkaron_DioInit(kDioId, &dioWindow32, 64, 256, 64))) {
        Velkaron_Term(kCounterId);
        return 1;
    }
    HWND dioWindow = nullptr;
    Check("Velkaron_GetWinHandle", Velkaron_GetWinHandle(kDioId, &dioWindow));
    std::printf("Registered counter board %d and digital I/O board %d (board windows 0x%lX, 0x%lX)\n",
                kCounterId, kDioId, static_cast<unsigned long>(counterWindow),
                static_cast<unsigned long>(dioWindow32));
    std::fflush(stdout);

    CounterRun counter;
    NewestRun newest;
    DioRun dio;
    RunCounterStream(kCounterId, options, counter);
    RunNewestReads(kCounterId, options, newest);
    if (dioWindow) {
        RunDioInput(kDioId, dioWindow, options, dio.input);
        RunDioOutput(kDioId, dioWindow, dio.output);
        RunEdges(kDioId, dioWindow, dio);
        TallyDioQueues(kDioId, dio);
        Check("DioNotifyTransfer", DioNotifyTransfer(kDioId, nullptr));
    }

    // Nothing runs any more: release the storage and the boards.
    Check("Velkaron_DioDmTerm", Velkaron_DioDmTerm(kDioId, Velkaron_DioTermInput | Velkaron_DioTermOutput));
    Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(kCounterId));
    PumpMessages();
    Check("Velkaron_Term", Velkaron_Term(kDioId));
    Check("Velkaron_Term", Velkaron_Term(kCounterId));
    std::printf("Boards released\n");

    Files files;
    files.csv = options.out + "/counter.csv";
    files.svg = options.out + "/counter.svg";
    std::error_code ec;
    std::filesystem::create_directories(options.out, ec);
    if (ec) {
        Fail(("cannot create the folder " + options.out + ": " + ec.message()).c_str());
    } else {
        const bool csv = WriteCounterCsv(files.csv, counter);
        const bool svg = WriteCounterSvg(files.svg, counter, kCounterTimerMs);
        files.written = csv && svg;
        if (!files.written) Fail("writing the output files");
    }

    PrintSummary(counter, newest, dio, files, FailureCount());
    std::fflush(stdout);
    return FailureCount() == 0 ? 0 : 1;
}
