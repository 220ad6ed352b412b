// Where the two board kinds differ, in one table: the calls that register,
// set up, start, stop, read and count an acquisition of each, its names and
// its events. Everything else in the recorder is the same for both.
#pragma once

#include <cstdint>

#include "recording.h"

namespace record {

struct Acquisition;

struct KindOps {
    Kind kind;
    const char* name;         // file names: "counter" + id
    const char* tag;          // the progress line: "c" + id
    const char* description;  // run.json's "kind"
    const char* rateKey;      // run.json's key of the simulated rate
    const char* waveText;     // the simulated wave, for run.json
    const char* registerCall;
    const char* readCall;
    double Config::*rate;     // the simulated rate
    const char* rateOption;   // and its option
    bool (*simulated)(const Drivers& d);
    int32_t (*registerBoard)(int16_t id, int32_t* window);
    // Subscriptions, the simulated wave and the ring; 0, or the failing
    // call's result with its name in `call`.
    int32_t (*setUp)(Acquisition& a, const Drivers& d, uint32_t markEvery, const char*& call);
    // Ends the ring (when set up) and the subscriptions.
    void (*tearDown)(Acquisition& a, const Drivers& d);
    int32_t (*start)(int16_t id);
    // The stop also moves everything the driver wrote up to it: stored, or
    // counted as dropped when the ring is full.
    int32_t (*stop)(int16_t id);
    int32_t (*read)(int16_t id, uint32_t* count, int32_t* values);
    // The ring's fill and its 32-bit total of frames stored.
    int32_t (*ringCounts)(int16_t id, uint32_t* fill, uint32_t* total);
    // The driver's running count of frames written since the set-up.
    int32_t (*boardCount)(const Drivers& d, int16_t id, uint64_t* count);
    void (*setLive)(const Drivers& d, int16_t id, double rate);
    int32_t firstQueue, lastQueue;  // the event queues taken
    // The events file's name of an event of `queue`; `reportsFrame` when
    // its lParam is the board's frame count.
    const char* (*eventKind)(int32_t queue, bool& reportsFrame);
};

const KindOps& OpsOf(Kind kind);

} // namespace record
