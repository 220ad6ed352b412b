/*
 * Holds the fixed array of board entries and the index that leads from an id to its entry.
 * InitBoardTable frees both, BindBoardId fills them, FindBoard reads the index and checks it
 * against the entry, and UnbindBoardId takes the id out again. The Reset methods only clear
 * fields: whatever a pointer or handle names must be released by its owner beforehand.
 */
#include "frame/board_table.h"

#include <cstring>

namespace velkaron {

// Static storage starts as zeros, and an id of 0 is not kFreeId (-1), so entries count as free
// only after InitBoardTable has run.
BoardEntry g_boards[kBoardCount];

namespace {
// Direct lookup: board index + 1 for every registered 16-bit id, 0 for none.
// It gives the same answer as a scan of the entries' ids in index order,
// since registration keeps the ids distinct, without touching an entry per
// candidate (each entry spans many cache lines).
std::atomic<uint16_t> g_indexById[65536];
} // namespace

void Registration::Reset() {
    id.store(kFreeId, std::memory_order_relaxed);
    kind = 0;
    std::memset(className, 0, sizeof className);
    std::memset(windowTitle, 0, sizeof windowTitle);
    window = nullptr;
    for (auto& q : queues) q = nullptr;
}

void SampleRing::Reset() {
    channels = 0;
    capacity = 0;
    fill.store(0, std::memory_order_relaxed);
    total.store(0, std::memory_order_relaxed);
    values.store(nullptr, std::memory_order_relaxed);
    stopWhenFull = 0;
    readIndex = 0;
    writeIndex.store(0, std::memory_order_relaxed);
}

void DriverPosition::Reset() {
    buffer = nullptr;
    capacity = 0;
    writePointer = 0;
    lastWritePointer = 0;
    lastCount = 0;
    lastCarry = 0;
    owed.store(0, std::memory_order_relaxed);
}

void Acquisition::Reset() {
    state = AcqState::None;
    ops = nullptr;
    status.store(0, std::memory_order_release);
    prevStatus.store(0, std::memory_order_relaxed);
}

void OutputPattern::Reset() {
    stopTrigger = 0;
    repeat = 0;
    frames = 0;
    copy = nullptr;
    live = false;
}

void EdgeRecord::ResetCounts() {
    for (int b = 0; b < kEdgeBits; ++b) {
        count[b].store(0, std::memory_order_relaxed);
        // Cleared together with count: a seen of 5 left beside a count of 0 would make the next
        // comparison wrong by 5.
        seen[b] = 0;
    }
}

void EdgeRecord::Reset() {
    for (auto& v : value) v.store(0, std::memory_order_relaxed);
    ResetCounts();
}

void PollerState::Reset() {
    run.store(0, std::memory_order_relaxed);
    enable.store(0, std::memory_order_relaxed);
    thread = nullptr;
    threadId = 0;
    state.store(PollState::NotStarted, std::memory_order_relaxed);
}

void DirectionState::Reset() {
    started.store(0, std::memory_order_relaxed);
    stopped.store(0, std::memory_order_relaxed);
}

// Leaves both lock words alone, because clearing one while a thread holds or awaits it would break
// the lock.
void ResetEntryParts(BoardEntry& e) {
    e.ring.Reset();
    e.driver.Reset();
    e.acq.Reset();
    e.output.Reset();
    e.edges.Reset();
    e.poller.Reset();
    e.directions.Reset();
}

void InitBoardTable() {
    for (BoardEntry& e : g_boards) {
        e.reg.Reset();
        ResetEntryParts(e);
        e.lock = nullptr;
        e.control = nullptr;
    }
    for (auto& slot : g_indexById) slot.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

int FindBoard(int16_t id) {
    // Free entries hold this very value, so the check of the entry's id further down could not
    // turn it away.
    if (id == kFreeId) return -1;
    const uint16_t slot = g_indexById[static_cast<uint16_t>(id)].load(std::memory_order_acquire);
    if (slot == 0) return -1;
    const int index = slot - 1;
    // The entry itself has the last word: a lookup that races a release
    // never answers an entry that no longer holds this id.
    if (g_boards[index].reg.id.load(std::memory_order_acquire) != id) return -1;
    return index;
}

void BindBoardId(int index, int16_t id) {
    // The id is stored before the slot: a lookup that acquires the new slot value is then sure to
    // see the id behind it.
    g_boards[index].reg.id.store(id, std::memory_order_release);
    g_indexById[static_cast<uint16_t>(id)].store(static_cast<uint16_t>(index + 1),
                                                 std::memory_order_release);
}

void UnbindBoardId(int index) {
    BoardEntry& e = g_boards[index];
    const int16_t id = e.reg.id.load(std::memory_order_relaxed);
    if (id != kFreeId) {
        uint16_t expected = static_cast<uint16_t>(index + 1);
        // The slot is cleared only while it still names this entry. For index 4 the expected value
        // is 5; a slot that holds 9 belongs to another entry and stays.
        g_indexById[static_cast<uint16_t>(id)].compare_exchange_strong(expected, 0,
                                                                       std::memory_order_acq_rel);
    }
    e.reg.id.store(kFreeId, std::memory_order_release);
}

int32_t UpdateStatus(BoardEntry& entry, int32_t clearMask, int32_t setMask) {
    int32_t old = entry.acq.status.load(std::memory_order_relaxed);
    // A failed exchange reloads old, so each retry works from the current word and no other
    // thread's bits are lost. Clearing goes first, so a bit in both masks ends up set: 0x6 with
    // clear 0x2 and set 0x1 gives 0x5.
    while (!entry.acq.status.compare_exchange_weak(old, (old & ~clearMask) | setMask,
                                                   std::memory_order_acq_rel,
                                                   std::memory_order_relaxed)) {
    }
    return old;
}

} // namespace velkaron
