// Boards by 16-bit device id, each created on first use and kept for the
// life of the process (a board's storage is never freed, so a pointer to it
// stays valid on every thread).
#pragma once
#include <atomic>
#include <cstdint>
#include <new>

#include "sim_lock.h"

namespace bsim {

template <typename Board>
class BoardRegistry {
public:
    // The board of `id`, created on first use; null only when out of memory.
    Board* Get(int16_t id) {
        std::atomic<Board*>& slot = slots_[static_cast<uint16_t>(id)];
        Board* board = slot.load(std::memory_order_acquire);
        if (board != nullptr) {
            return board;
        }
        Board* made = new (std::nothrow) Board();
        if (made == nullptr) {
            return nullptr;
        }
        made->id = id;
        if (slot.compare_exchange_strong(board, made, std::memory_order_acq_rel)) {
            return made;
        }
        delete made;
        return board;
    }

    // Runs `body` on the board of `id` under its lock; `fallback` when the
    // board record cannot be created.
    template <typename Result, typename Body>
    Result With(int16_t id, Result fallback, Body body) {
        Board* board = Get(id);
        if (board == nullptr) {
            return fallback;
        }
        board->waiting.fetch_add(1, std::memory_order_relaxed);
        SimLock hold(board->lock);
        board->waiting.fetch_sub(1, std::memory_order_release);
        return body(*board);
    }

    template <typename Fn>
    void ForEach(Fn fn) {
        for (std::atomic<Board*>& slot : slots_) {
            Board* board = slot.load(std::memory_order_acquire);
            if (board != nullptr) {
                fn(*board);
            }
        }
    }

private:
    // Zero-initialised static storage: no constructor or destructor runs.
    std::atomic<Board*> slots_[65536];
};

} // namespace bsim
