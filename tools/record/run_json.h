// run.json: what a recording is, was asked and did, rewritten whole at the
// start, at every checkpoint and at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acquisition.h"

namespace record {

// A moment of the recording: seconds since the start, the wall clock (UTC)
// and the performance counter, beside each acquisition's frames in its
// .npy (as its header names them), so that a time axis can be built.
struct Checkpoint {
    double at = 0;
    std::string utc;
    int64_t counter = 0;
    std::vector<uint64_t> frames;  // per acquisition
};

// How the recording stands, as run.json says it.
struct RunRecord {
    std::string state = "recording";
    Checkpoint started, ended;            // ended.utc empty until the end
    double seconds = 0;
    std::vector<Checkpoint> checkpoints;  // the last kCheckpointsListed
    uint64_t checkpointCount = 0;
    int exitCode = -1;                    // -1 until the end
};

constexpr size_t kCheckpointsListed = 20;

// A checkpoint taken now, `at` seconds after the start, with the frames of
// each .npy at its last header rewrite.
Checkpoint CheckpointNow(double at, const Acquisitions& acqs);

nlohmann::ordered_json RunJson(const Config& config, const Drivers& drivers, const Acquisitions& acqs,
                               const RunRecord& run);

} // namespace record
