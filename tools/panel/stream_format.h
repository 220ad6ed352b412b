// What the panel's data streams carry: batches of consecutive frames of one
// acquisition, the 32-byte header of each stream message (docs/panel.md), the
// last stretch kept for a paused view and its min/max decimation. Plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace panel {

enum class StreamKind : std::uint16_t { Counter = 1, Input = 2 };

// Consecutive frames read from one ring: frame `first` .. first + count - 1
// since the set-up, frame-major values. Shared, unchanged, by every client.
struct Batch {
    StreamKind stream = StreamKind::Counter;
    std::int16_t board = 0;
    std::uint16_t channels = 1;
    std::uint64_t first = 0;
    std::uint32_t count = 0;
    std::vector<std::int32_t> values;
};
using BatchPtr = std::shared_ptr<const Batch>;

constexpr std::size_t kHeaderBytes = 32;
// The stream message header for `batch`, with the frames the receiving
// client missed so far.
std::array<std::uint8_t, kHeaderBytes> EncodeHeader(const Batch& batch, std::uint64_t missed);

// The newest frames of an acquisition, at most `capacity` of them, as the
// batches that brought them (appended by the reader, copied out by others).
class History {
public:
    explicit History(std::uint64_t capacity) : capacity_(capacity) {}
    void Append(BatchPtr batch);
    void Clear();
    std::vector<BatchPtr> Snapshot() const;

private:
    mutable std::mutex lock_;
    std::deque<BatchPtr> batches_;
    std::uint64_t frames_ = 0;
    std::uint64_t capacity_;
};

// The newest `frames` frames of `batches` (consecutive ones: those after
// the last gap) as one batch.
Batch LastStretch(const std::vector<BatchPtr>& batches, std::uint64_t frames);
// Min/max per column of each channel over `stretch`, as docs/panel.md says.
nlohmann::json Decimate(const Batch& stretch, std::uint32_t columns);

} // namespace panel
