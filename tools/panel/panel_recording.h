// A recording of what a board runs, made from its streams: each acquisition
// set up when the recording starts is written by the recorder's own .npy
// writer (tools/record/data_writer.h) on a writer thread of its own, with
// checkpoints, and a run.json at the end with the accounting: frames
// written, frames missed (the recording fell behind, or the stream had a
// gap), where. The board's reader only queues batches for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "board_worker.h"
#include "data_writer.h"

namespace panel {

class RecordingFile final : public Sink {
public:
    RecordingFile(std::string path, std::string name, int channels);
    ~RecordingFile() override;
    bool Open(std::string& error);
    void Deliver(BatchPtr batch) override;
    void Ended() override {}
    // Writes what is queued, the final header, and ends the writer thread.
    void Finish();
    nlohmann::json Accounting() const;

private:
    void Write();

    const std::string path_, name_;
    const int channels_;
    record::NpyWriter npy_;
    std::thread writer_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<BatchPtr> queue_;
    std::size_t queuedBytes_ = 0;
    bool finishing_ = false;
    std::uint64_t next_ = 0, missed_ = 0, gaps_ = 0;
    std::atomic<std::uint64_t> written_{0};
    std::string error_;
};

} // namespace panel
