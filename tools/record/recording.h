// A recording: any number of acquisitions (counter sampling with its
// channels, digital input) streamed to files while they run, each by a
// reader thread that empties the library's ring into blocks and a writer
// thread that writes the blocks, with checkpoints, the library's accounting
// of every frame, and a run.json that says what happened.
//
// The entry for any host that records what runs is Record(): give it the
// acquisitions (Config), the drivers found (FindDrivers) and a StopSignal.
// The thread that calls it registers the boards, owns their windows, pumps
// their messages, takes their events and prints the progress (when asked);
// it returns once every file is final.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "boardsim.h"
#include "kdio.h"

namespace record {

enum class Kind { Counter, Dio };

struct AcquisitionSpec {
    Kind kind = Kind::Counter;
    int16_t id = 0;
    int channels = 1;  // digital input: always 1
};

// Where the blocks between reader and writer come from: page-aligned
// memory (VirtualAlloc) unless a host gives its own; `take` answers null
// when it has none left.
struct BlockMemory {
    void* (*take)(size_t bytes) = TakePages;
    void (*give)(void* block) = GivePages;
    static void* TakePages(size_t bytes);
    static void GivePages(void* block);
};

struct Config {
    std::vector<AcquisitionSpec> acquisitions;
    double seconds = 0;          // 0: until stopped (Ctrl-C)
    std::string out = "record-out";
    bool csv = false;
    uint32_t csvEvery = 1;
    uint32_t ringFrames = 0;     // 0: one second at the rate (simulated), else a default
    double checkpointSeconds = 2.0;
    double counterRate = 1000000;  // simulated boards only: frames/s
    double dioRate = 10000000;     // simulated boards only: values/s
    double boardRate = 0;          // the boards' frames/s as the user states it; 0: not stated
    uint32_t markEvery = 0;      // sampling-count event every N frames; 0: one a second (simulated) or 1000000
    bool progress = true;        // the progress line and the summary on stdout
    std::string command;         // the command line, for run.json
    BlockMemory blockMemory;
};

// How a recording ended; also the program's exit code.
enum Exit : int {
    ExitOk = 0,
    ExitCallFailed = 1,  // a library or driver call failed
    ExitBadOptions = 2,
    ExitGap = 3,         // recorded, but with a gap (frames the board wrote that were not stored)
    ExitWriteError = 4,  // a file could not be written
    ExitNoMemory = 5,    // the blocks between reader and writer could not be allocated
};
const char* ExitMeaning(int code);

// The driver functions the recorder finds by name, typed as their headers
// declare them: the simulated boards' controls (present only in the
// simulated drivers) and the digital I/O driver's own operations a host
// calls itself.
struct Drivers {
    bool counterDriver = false;
    bool dioDriver = false;
    std::string counterError, dioError;  // where each was looked for, when not loaded
    decltype(&::CntSim_SetLive) cntSetLive = nullptr;
    decltype(&::CntSim_SetWave) cntSetWave = nullptr;
    decltype(&::DioSim_SetLive) dioSetLive = nullptr;
    decltype(&::DioSim_SetWave) dioSetWave = nullptr;
    decltype(&::DioDmGetWritePointer) dioWritePointer = nullptr;
    decltype(&::DioNotifyTransfer) dioNotifyTransfer = nullptr;
    decltype(&::DioNotifyEdge) dioNotifyEdge = nullptr;
    bool CounterSimulated() const { return cntSetLive && cntSetWave; }
    bool DioSimulated() const { return dioSetLive && dioSetWave; }
};
// Loads the driver libraries (KCNT.DLL, KDIO.DLL) as the library finds
// them, and finds the functions.
Drivers FindDrivers();

// Stop requests from outside the recording thread (the console's control
// handler, a test, the benchmark): the first stops the acquisitions and
// drains the rings; the second finalises at once.
struct StopSignal {
    std::atomic<int> requests{0};
};

// Figures of a finished recording, for the benchmark and the summary.
struct Outcome {
    int exitCode = ExitOk;
    double seconds = 0;
    uint64_t framesWritten = 0;   // over all acquisitions
    uint64_t bytesWritten = 0;    // .npy frame bytes over all acquisitions
    uint64_t lostFrames = 0;
    uint64_t gaps = 0;
    std::string runJson;          // path of run.json
};

// Called once a second on the recording thread with the seconds since the
// start (the benchmark samples memory there).
using Tick = std::function<void(double elapsed)>;

// Runs one recording into config.out (a folder that exists; the program
// checks it is new or empty). The configuration is checked already
// (options.h). Errors go to stderr; the return is the outcome with its
// exit code. `stop` may be raised from any thread; `tick` runs on the
// calling thread once a second.
Outcome Record(const Config& config, const Drivers& drivers, StopSignal& stop, const Tick& tick = {});

// The blocks between an acquisition's reader and writer for a ring of
// `ringBytes`: their size (a power of two, 1..8 MiB) and how many.
struct BlockPlan {
    size_t bytes = 0;
    size_t count = 0;
};
BlockPlan PlanBlocks(uint64_t ringBytes);

// The ring of an acquisition in frames when none is given.
uint32_t DefaultRingFrames(const Config& config, const AcquisitionSpec& spec, const Drivers& drivers);

} // namespace record
