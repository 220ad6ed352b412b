// Plain records the runs fill in and the summary, CSV and plot read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_checker.h"

namespace demo {

// Counter events that have a frame position, for the plot.
enum class MarkKind { SamplingCount, CountUp, Timer, SamplingStop };

struct EventMark {
    MarkKind kind;
    uint64_t frame;  // frame count the event refers to (timer: frames read when it arrived)
};

struct QueueTally {
    int32_t queue = 0;
    uint32_t message = 0;
    const char* meaning = "";
    int32_t total = 0;  // events stored since creation or reset (Velkaron_GetMsgCount)
    int32_t taken = 0;  // events taken with Velkaron_GetMsg
};

struct CounterRun {
    int channels = 0;
    uint32_t rate = 0;
    std::string startTime;    // UTC, ISO 8601, when sampling started
    double seconds = 0;       // streaming time (wall clock, start to stop)
    uint64_t framesRead = 0;  // frames delivered by Velkaron_GetSamplingData
    uint64_t driverFrames = 0;  // frames the simulated board wrote
    int32_t ringCapacity = 0; // frames
    int32_t peakFill = 0;     // most unread frames seen
    uint32_t samplingCountEvery = 0;
    FrameChecker checker;     // its model holds the channels' waves
    // For the plot: every `stride`-th frame (frame index = row * stride),
    // channels values each.
    uint32_t stride = 1;
    std::vector<int32_t> kept;
    std::vector<EventMark> marks;
    std::vector<QueueTally> queues;
};

struct NewestRun {
    int32_t ringCapacity = 0;
    uint32_t frameCount = 0;    // frames asked for per read
    int reads = 0;              // reads that delivered frames
    uint64_t framesRead = 0;
    double seconds = 0;
    uint64_t lastFrame = 0;     // index of the newest frame of the last read
    uint64_t driverFrames = 0;
    int32_t ringTotal = 0;      // frames the ring received (wraps the ring several times)
    FrameChecker checker;       // order within every read, and across reads
};

struct DioInputRun {
    uint32_t rate = 0;
    std::vector<int32_t> window;  // the first values read, for the plot
    double seconds = 0;
    uint64_t valuesRead = 0;
    uint64_t driverValues = 0;
    int32_t ringCapacity = 0;
    FrameChecker checker;
};

struct DioOutputRun {
    uint32_t framesPerRepetition = 0;
    uint32_t repetitions = 0;
    uint32_t rate = 0;
    uint32_t driverCount = 0;     // first result of Velkaron_DioGetSampOrGenCount (direction 2)
    int32_t completed = 0;        // fourth result: completed repetitions
    double seconds = 0;
    std::vector<int32_t> output;  // the start of what the driver outputs, for the plot
};

struct EdgeRow {
    int16_t bit = 0;
    int32_t raised = 0;          // events raised on the bit
    int16_t lastValue = 0;       // level of the last raised event
    int16_t value = 0;           // read with Velkaron_DioGetEdge
    int32_t count = 0;
};

struct DioRun {
    DioInputRun input;
    DioOutputRun output;
    std::vector<EdgeRow> edges;
    std::vector<QueueTally> queues;
};

} // namespace demo
