#include "frame/board_table.h"

namespace velkaron {

BoardEntry g_boards[kBoardCount];

namespace {
// Direct lookup: board index + 1 for every registered 16-bit id, 0 for none.
// It gives the same answer as a scan of the entries' ids in index order,
// since registration keeps the ids distinct, without touching an entry per
// candidate (each entry spans many cache lines).
std::atomic<uint16_t> g_indexById[65536];
} // namespace

void InitBoardTable() {
    for (int i = 0; i < kBoardCount; ++i) {
        BoardEntry& e = g_boards[i];
        e.id.store(kFreeId, std::memory_order_relaxed);
        e.kind = 0;
        e.outStopTrigger = 0;
        for (char& c : e.className) c = 0;
        for (char& c : e.windowTitle) c = 0;
        e.window = nullptr;
        for (auto& q : e.queues) q = nullptr;
        ClearAcquisitionFields(e);
        e.outRepeat = 0;
        e.outFrames = 0;
        e.outBuffer = nullptr;
        for (int b = 0; b < kEdgeBits; ++b) {
            e.edgeValue[b].store(0, std::memory_order_relaxed);
            e.edgeCount[b].store(0, std::memory_order_relaxed);
            e.edgeSeen[b] = 0;
        }
        e.pollRun.store(0, std::memory_order_relaxed);
        e.pollEnable.store(0, std::memory_order_relaxed);
        e.pollThread = nullptr;
        e.pollThreadId = 0;
        e.pollState.store(0, std::memory_order_relaxed);
        e.samplingLock = nullptr;
        e.dioStarted.store(0, std::memory_order_relaxed);
        e.acqOwner = 0;
    }
    for (auto& slot : g_indexById) slot.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void ClearAcquisitionFields(BoardEntry& e) {
    e.acqState = 0;
    e.channels = 0;
    e.capacity = 0;
    e.fill.store(0, std::memory_order_relaxed);
    e.total.store(0, std::memory_order_relaxed);
    e.ring = nullptr;
    e.stopWhenFull = 0;
    e.readIndex = 0;
    e.writeIndex.store(0, std::memory_order_relaxed);
    e.driverCapacity = 0;
    e.driverBuffer = nullptr;
    e.lastWritePointer = 0;
    e.writePointer = 0;
    e.lastCount = 0;
    e.lastCarry = 0;
    e.status.store(0, std::memory_order_release);
    e.prevStatus.store(0, std::memory_order_relaxed);
}

int FindBoard(int16_t id) {
    if (id == kFreeId) return -1;
    const uint16_t slot = g_indexById[static_cast<uint16_t>(id)].load(std::memory_order_acquire);
    if (slot == 0) return -1;
    const int index = slot - 1;
    // The entry itself has the last word: a lookup that races a release
    // never answers an entry that no longer holds this id.
    if (g_boards[index].id.load(std::memory_order_acquire) != id) return -1;
    return index;
}

void BindBoardId(int index, int16_t id) {
    g_boards[index].id.store(id, std::memory_order_release);
    g_indexById[static_cast<uint16_t>(id)].store(static_cast<uint16_t>(index + 1),
                                                 std::memory_order_release);
}

void UnbindBoardId(int index) {
    BoardEntry& e = g_boards[index];
    const int16_t id = e.id.load(std::memory_order_relaxed);
    if (id != kFreeId) {
        uint16_t expected = static_cast<uint16_t>(index + 1);
        g_indexById[static_cast<uint16_t>(id)].compare_exchange_strong(expected, 0,
                                                                       std::memory_order_acq_rel);
    }
    e.id.store(kFreeId, std::memory_order_release);
}

int32_t UpdateStatus(BoardEntry& entry, int32_t clearMask, int32_t setMask) {
    int32_t old = entry.status.load(std::memory_order_relaxed);
    while (!entry.status.compare_exchange_weak(old, (old & ~clearMask) | setMask,
                                               std::memory_order_acq_rel,
                                               std::memory_order_relaxed)) {
    }
    return old;
}

} // namespace velkaron
