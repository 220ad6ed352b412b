/*
 * Writes one stream of batches to an .npy file without making the delivering thread wait for each
 * disk write. Deliver queues batches under lock_, and the thread started by Open takes them out in
 * order, writes them and makes periodic checkpoints. Finish lets that thread drain the queue
 * before the file is completed. The counters and the first error text are kept for Accounting.
 */
#include "panel_recording.h"

#include <windows.h>

namespace panel {

namespace {
constexpr std::size_t kQueueBytes = 256u << 20; // batches waiting for the disk, at most
constexpr DWORD kCheckpointMs = 2000;
} // namespace

RecordingFile::RecordingFile(std::string path, std::string name, int channels)
    : path_(std::move(path)), name_(std::move(name)), channels_(channels) {}

RecordingFile::~RecordingFile() { Finish(); }

bool RecordingFile::Open(std::string& error) {
    if (!npy_.Create(path_, channels_)) return error = npy_.File().Error(), false;
    writer_ = std::thread([this] { Write(); });
    return true;
}

void RecordingFile::Deliver(BatchPtr batch) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::size_t bytes = batch->values.size() * sizeof(std::int32_t);
    // Refused batches are counted in frames, not bytes. With 255 MiB waiting, a 1 MiB batch still
    // fits but a 2 MiB one is missed.
    if (finishing_ || !error_.empty() || queuedBytes_ + bytes > kQueueBytes) {
        missed_ += batch->count; // shows as a gap before the next batch written
        return;
    }
    queuedBytes_ += bytes;
    queue_.push_back(std::move(batch));
    wake_.notify_one();
}

void RecordingFile::Write() {
    DWORD checkpoint = GetTickCount();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // The 200 ms limit lets the loop reach the checkpoint test even when no batch arrives.
        wake_.wait_for(hold, std::chrono::milliseconds(200), [this] { return finishing_ || !queue_.empty(); });
        if (queue_.empty() && finishing_) break;
        while (!queue_.empty()) {
            const BatchPtr b = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= b->values.size() * sizeof(std::int32_t);
            // The first batch may start at any frame number. After frames 0 to 99, next_ is 100,
            // so a batch starting at 150 counts as one gap, whatever its size.
            if (b->first != next_ && written_ > 0) ++gaps_;
            next_ = b->first + b->count;
            // The lock is released for the disk write so that Deliver can go on queueing
            // meanwhile.
            hold.unlock();
            const bool ok = npy_.Write(b->values.data(), b->count);
            hold.lock();
            if (!ok) error_ = npy_.File().Error();
            if (ok) written_ += b->count;
        }
        // The unsigned difference stays right when the tick count wraps to zero.
        if (GetTickCount() - checkpoint >= kCheckpointMs && error_.empty()) {
            if (!npy_.Checkpoint()) error_ = npy_.File().Error();
            checkpoint = GetTickCount();
        }
    }
}

void RecordingFile::Finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        finishing_ = true;
        wake_.notify_one();
    }
    // The lock must be free here, because the writer needs it to drain the queue and exit.
    if (writer_.joinable()) writer_.join();
    std::lock_guard<std::mutex> hold(lock_);
    if (npy_.File().IsOpen() && !npy_.Finish() && error_.empty()) error_ = npy_.File().Error();
}

nlohmann::json RecordingFile::Accounting() const {
    std::lock_guard<std::mutex> hold(lock_);
    return {{"file", name_}, {"channels", channels_}, {"frames", written_.load()}, {"missed", missed_},
            {"gaps", gaps_}, {"error", error_.empty() ? nlohmann::json(nullptr) : nlohmann::json(error_)}};
}

} // namespace panel
