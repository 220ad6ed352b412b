// A fixed set of frame blocks passed from a reader thread to a writer
// thread: the reader fills a free block and hands it over, the writer
// writes it and gives it back. Nothing is allocated after construction, so
// a recording's memory is the same after an hour as after ten seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "recording.h"

namespace record {

struct Block {
    int32_t* values = nullptr;  // page-aligned, so an unbuffered write takes it as it is
    uint64_t frames = 0;        // frames held
    uint64_t firstFrame = 0;    // stream position of the first frame
};

class BlockQueue {
public:
    // Allocates `blocks` blocks of `valuesPerBlock` values from `memory`,
    // stopping at the first that cannot be had: Allocated() then says how
    // many there are, and a queue with fewer than asked is not to be used.
    BlockQueue(size_t blocks, size_t valuesPerBlock, const BlockMemory& memory) : memory_(memory) {
        storage_.resize(blocks);
        for (Block& b : storage_) {
            b.values = static_cast<int32_t*>(memory_.take(valuesPerBlock * 4));
            if (!b.values) break;
            free_.push_back(&b);
        }
    }
    ~BlockQueue() {
        for (Block& b : storage_)
            if (b.values) memory_.give(b.values);
    }
    size_t Allocated() const { return free_.size(); }
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // A free block, or null after `waitMs` without one.
    Block* TakeFree(int waitMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !free_.empty(); }))
            return nullptr;
        Block* b = free_.front();
        free_.pop_front();
        b->frames = 0;
        return b;
    }
    void PutFull(Block* b) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            full_.push_back(b);
        }
        changed_.notify_all();
    }
    // A full block, or null after `waitMs` without one.
    Block* TakeFull(int waitMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !full_.empty(); }))
            return nullptr;
        Block* b = full_.front();
        full_.pop_front();
        return b;
    }
    void PutFree(Block* b) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(b);
        }
        changed_.notify_all();
    }
    size_t FullCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return full_.size();
    }

private:
    BlockMemory memory_;
    std::vector<Block> storage_;
    std::deque<Block*> free_, full_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace record
