/*
 * Turns shared batches of frames into what a client receives: a binary header for a live message,
 * or a min/max summary of the newest frames. Batches enter through History::Append; Snapshot
 * copies the pointers out under the same lock, LastStretch joins the newest gap-free run into one
 * Batch, and Decimate reduces that to columns. A shared batch is const, so the work after Snapshot
 * needs no lock.
 */
#include "stream_format.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace panel {

namespace {

template <typename T>
void Put(std::uint8_t* at, T value) {
    // The low byte goes first whatever the host's byte order, and `at` needs no alignment: 0x0102
    // as 16 bits gives 02 01.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

} // namespace

std::array<std::uint8_t, kHeaderBytes> EncodeHeader(const Batch& b, std::uint64_t missed) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    std::memcpy(h.data(), "VKPF", 4);
    Put<std::uint16_t>(h.data() + 4, kHeaderBytes);
    Put<std::uint16_t>(h.data() + 6, static_cast<std::uint16_t>(b.stream));
    Put<std::uint16_t>(h.data() + 8, static_cast<std::uint16_t>(b.board));
    Put<std::uint16_t>(h.data() + 10, b.channels);
    Put<std::uint32_t>(h.data() + 12, b.count);
    Put<std::uint64_t>(h.data() + 16, b.first);
    Put<std::uint64_t>(h.data() + 24, missed);
    return h;
}

void History::Append(BatchPtr batch) {
    std::lock_guard<std::mutex> hold(lock_);
    frames_ += batch->count;
    batches_.push_back(std::move(batch));
    // The oldest batch goes only when the others still hold `capacity_` frames. With a capacity of
    // 100 and batches of 40, three stay (120); a fourth makes 160, and dropping the first leaves
    // 120.
    while (!batches_.empty() && frames_ - batches_.front()->count >= capacity_) {
        frames_ -= batches_.front()->count;
        batches_.pop_front();
    }
}

void History::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    batches_.clear();
    frames_ = 0;
}

std::vector<BatchPtr> History::Snapshot() const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::vector<BatchPtr>(batches_.begin(), batches_.end());
}

Batch LastStretch(const std::vector<BatchPtr>& batches, std::uint64_t frames) {
    Batch out;
    if (batches.empty()) return out;
    const Batch& newest = *batches.back();
    out.stream = newest.stream;
    out.board = newest.board;
    out.channels = newest.channels;
    // Walk back while the batches join up and more frames are wanted.
    std::size_t from = batches.size() - 1;
    std::uint64_t have = newest.count;
    while (from > 0 && have < frames && batches[from - 1]->first + batches[from - 1]->count == batches[from]->first &&
           batches[from - 1]->channels == out.channels) {
        --from;
        have += batches[from]->count;
    }
    // The surplus is cut from the oldest end. For batches of 100 frames starting at 0, 100 and 200
    // and 150 wanted, the walk stops at the second with 200 in hand; `skip` is 50 and the result
    // starts at frame 150.
    const std::uint64_t take = std::min(have, frames);
    std::uint64_t skip = have - take;
    out.first = newest.first + newest.count - take;
    out.count = static_cast<std::uint32_t>(take);
    out.values.reserve(static_cast<std::size_t>(take) * out.channels);
    for (std::size_t i = from; i < batches.size(); ++i) {
        const Batch& b = *batches[i];
        const std::uint64_t drop = std::min<std::uint64_t>(skip, b.count);
        skip -= drop;
        out.values.insert(out.values.end(), b.values.begin() + static_cast<std::ptrdiff_t>(drop * b.channels),
                          b.values.begin() + static_cast<std::ptrdiff_t>(std::size_t{b.count} * b.channels));
    }
    return out;
}

nlohmann::json Decimate(const Batch& s, std::uint32_t columns) {
    columns = std::max<std::uint32_t>(1, std::min<std::uint32_t>(columns, std::max<std::uint32_t>(s.count, 1)));
    // Rounded up, so every column but the last covers the same number of frames, and fewer columns
    // than asked may come out: 10 frames in 6 columns give 2 per column and 5 used. An empty
    // stretch gives no columns.
    const std::uint64_t perColumn = s.count ? (std::uint64_t{s.count} + columns - 1) / columns : 1;
    const std::uint32_t used = s.count ? static_cast<std::uint32_t>((s.count + perColumn - 1) / perColumn) : 0;
    std::vector<std::vector<std::int64_t>> mins(s.channels), maxs(s.channels);
    for (std::uint16_t c = 0; c < s.channels; ++c) {
        mins[c].resize(used);
        maxs[c].resize(used);
        for (std::uint32_t col = 0; col < used; ++col) {
            const std::uint64_t begin = col * perColumn, end = std::min<std::uint64_t>(begin + perColumn, s.count);
            std::int32_t lo = s.values[begin * s.channels + c], hi = lo;
            for (std::uint64_t f = begin + 1; f < end; ++f) {
                const std::int32_t v = s.values[f * s.channels + c];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            mins[c][col] = lo;
            maxs[c][col] = hi;
        }
    }
    return {{"decimated", perColumn > 1}, {"method", "min/max per column"}, {"first_frame", s.first},
            {"frames", s.count}, {"frames_per_column", perColumn}, {"columns", used},
            {"channels", s.channels}, {"min", mins}, {"max", maxs}};
}

} // namespace panel
