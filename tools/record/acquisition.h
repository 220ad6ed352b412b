// One acquisition of a recording, and what every thread of the recording
// sees: the state the recording thread, the acquisition's reader and its
// writer share, with who writes what.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "block_queue.h"
#include "data_writer.h"
#include "recording.h"
#include "velkaron.h"

namespace record {

struct KindOps;

// Seconds on the performance counter, and the counter itself.
double Now();
int64_t CounterNow();

struct Gap {
    uint64_t fileFrame = 0;   // first frame after the gap, as a row of the .npy
    uint64_t boardFrame = 0;  // the board's number of the first frame lost
    uint64_t frames = 0;      // frames the board wrote that were not stored
    double at = 0;            // seconds since the start
    double paused = 0;        // seconds the board was stopped
};

// A failure met on any thread, kept once: the first one noted stays.
class FailureNote {
public:
    void Note(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (noted_) return;
        text_ = text;
        noted_ = true;
    }
    bool Noted() const { return noted_.load(); }
    std::string Text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
    std::atomic<bool> noted_{false};
};

// What every thread of a recording sees.
struct RunControl {
    StopSignal* stop = nullptr;
    std::atomic<bool> writeError{false};  // a file failed somewhere: everything stops
    double start = 0;                     // Now() at the boards' start
};

struct Acquisition {
    AcquisitionSpec spec;
    const KindOps* ops = nullptr;
    std::string name;      // "counter1", "dio2"
    std::string npyName, csvName, eventsName;
    uint32_t ringFrames = 0;
    size_t blockBytes = 0;
    double rate = 0;       // simulated boards: frames/s; 0 for a real board
    uint32_t waveParam = 0;
    void* window = nullptr;
    bool registered = false, setUp = false, started = false;

    // Files: the .npy and CSV belong to the writer thread, the events file
    // to the recording thread.
    NpyWriter npy;
    CsvWriter csv;
    LineWriter events;
    std::unique_ptr<BlockQueue> blocks;

    std::thread reader, writer;
    std::atomic<bool> readerDone{false};
    std::atomic<int> checkpointWanted{0};
    std::atomic<int> checkpointDone{0};
    std::atomic<uint64_t> checkpointFrames{0};

    // Written by the reader, read by the recording thread.
    std::atomic<uint64_t> stored{0};   // frames the library stored since set-up (unwrapped)
    std::atomic<uint64_t> read{0};     // frames taken out of the ring
    std::atomic<uint64_t> lost{0};     // frames of all gaps
    std::atomic<uint32_t> fill{0};
    // The driver's running count, the newest seen by either thread: the
    // reader asks at gaps and at the end, the recording thread whenever
    // it takes events.
    std::atomic<uint64_t> boardFrames{0};
    std::atomic<uint64_t> written{0};  // frames in the .npy (writer)
    FailureNote callFailure;           // a library or driver call failed
    FailureNote writeFailure;          // a file of this acquisition failed
    std::atomic<uint64_t> notDrained{0};  // frames left in the ring by an immediate stop
    uint32_t lastTotal = 0;            // the ring's 32-bit total, last seen (reader)

    std::mutex gapsLock;
    std::vector<Gap> gaps;             // the first kGapsListed
    uint64_t gapCount = 0;
    std::vector<std::string> gapLines; // for the events file, taken by the recording thread

    uint64_t eventsTaken = 0;
    int32_t queueTotals[VELKARON_QUEUE_COUNT] = {};
    uint64_t lastProgressStored = 0;
};

using Acquisitions = std::vector<std::unique_ptr<Acquisition>>;

// Gaps listed in run.json; every gap is also a line of the events file.
constexpr size_t kGapsListed = 200;

// Notes "<name>: <what> returned <rc> (<result name>)" as the
// acquisition's call failure, unless one is noted already.
void NoteCallFailure(Acquisition& a, const std::string& what, int32_t rc);
// Notes a write failure of the acquisition and raises the run's flag.
void NoteWriteFailure(Acquisition& a, RunControl& run, const std::string& text);

} // namespace record
