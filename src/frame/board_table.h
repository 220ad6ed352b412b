// The process-wide board table and the record kept per board, in named
// parts: each part has one Reset that lists its fields once.
//
// This header is plain C++ (no Windows headers), so the data-moving code that
// works on a BoardEntry can also be compiled and tested natively. Win32
// handles are kept as opaque pointers and converted at the Win32 edges.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/constants.h"

namespace velkaron {

struct EventQueue;
struct KindOps;

// What registration gives a board: its id, kind, window and queues. The
// kind is the board's as registered; an acquisition runs by the table its
// set-up chose (Acquisition::ops).
struct Registration {
    std::atomic<int16_t> id; // kFreeId marks a free entry
    int16_t kind;
    char className[256];
    char windowTitle[256];
    void* window; // HWND
    EventQueue* queues[kQueueCount];

    void Reset();
};

// The library-side ring the host reads from. Only the transfer and the
// readout change it, under the board's lock; fill, total and writeIndex are
// atomics because the count queries read them without the lock.
struct SampleRing {
    int16_t channels;
    uint32_t capacity; // frames
    std::atomic<int32_t> fill;
    std::atomic<int32_t> total;
    // capacity * channels values; null while not set up. Written under the
    // board lock; atomic because the readout and the count queries look at
    // it before they take the lock.
    std::atomic<uint32_t*> values;
    int32_t stopWhenFull;
    uint32_t readIndex;
    std::atomic<uint32_t> writeIndex;

    void Reset();
};

// The buffer the driver fills, and the driver position the last transfer
// recorded.
struct DriverPosition {
    uint32_t* buffer; // null while not set up
    uint32_t capacity; // frames
    uint32_t writePointer;
    uint32_t lastWritePointer;
    uint32_t lastCount;
    uint32_t lastCarry;
    // A transfer the stop could not complete (the driver refused to tell its
    // position): 1 + its firstPass, 0 when none is owed. The poller runs it
    // until the driver answers.
    std::atomic<int32_t> owed;

    void Reset();
};

enum class AcqState : int32_t { None = 0, SetUp = 1 };

// The acquisition as a whole: whether one is set up, the table of
// operations its set-up chose, and the status word.
struct Acquisition {
    AcqState state;
    // Published with the buffers under the board's lock, cleared with them:
    // a transfer that finds the buffers finds the table. The transfer, the
    // poller, the start and the teardown all run by it.
    const KindOps* ops;
    std::atomic<int32_t> status;
    std::atomic<int32_t> prevStatus; // status the poller saw on its last pass

    void Reset();
};

// The digital output pattern handed to the driver.
struct OutputPattern {
    int16_t stopTrigger;
    int32_t repeat;
    uint32_t frames;
    uint32_t* copy; // the library's copy; null when the driver uses the host's array
    // The newest output set-up was accepted by the driver and not torn down
    // since: only then may the output be started.
    bool live;

    void Reset();
};

// Per input bit: the latest value and the event count the board window
// keeps, and the count the last read reported.
struct EdgeRecord {
    std::atomic<int16_t> value[kEdgeBits];
    std::atomic<int32_t> count[kEdgeBits];
    int32_t seen[kEdgeBits];

    void Reset();
    void ResetCounts(); // counts and seen, values kept
};

enum class PollState : int32_t { NotStarted = 0, Started = 1, Polling = 2, Ended = 3 };

struct PollerState {
    std::atomic<int32_t> run;
    std::atomic<int32_t> enable;
    void* thread; // HANDLE (Win32) or the native thread record
    uint32_t threadId;
    std::atomic<PollState> state;

    void Reset();
};

// Per digital I/O direction (bit DirectionBit(direction)): started by this
// library and not yet stopped, so teardowns can stop what still runs; and
// stopped by a host stop since its last start, so a second stop does not
// reach the driver. The status word's DioRunning says any direction runs.
struct DirectionState {
    std::atomic<int32_t> started;
    std::atomic<int32_t> stopped;

    void Reset();
};

constexpr int32_t DirectionBit(int16_t direction) {
    return direction == DirInput ? 0x1 : direction == DirOutput ? 0x2 : 0;
}

// Everything the library keeps per board.
struct BoardEntry {
    Registration reg;
    SampleRing ring;
    DriverPosition driver;
    Acquisition acq;
    OutputPattern output;
    EdgeRecord edges;
    PollerState poller;
    DirectionState directions;

    // The board's data lock (an SRWLOCK on Windows; all-zero is its initial
    // state): transfers, readouts and the publish and release of buffers.
    // It lives as long as the entry, so it never has to be created by a
    // set-up and can never be closed under a waiting transfer.
    void* lock;
    // The board's control lock, of the same kind: set-up, teardown, start,
    // stop, release and output set-up hold it for their whole call, so that
    // no two of them interleave on one board (a start never runs between a
    // teardown's stop and its release of the buffers). Taken before the data
    // lock, never while holding it; the transfer's own stop of a full ring
    // does not take it.
    void* control;

    int16_t Id() const { return reg.id.load(std::memory_order_relaxed); }
};

extern BoardEntry g_boards[kBoardCount];

// Puts every entry into the free state (module load; tests call it too).
void InitBoardTable();

// Resets every part of the entry but the registration and the lock word.
void ResetEntryParts(BoardEntry& entry);

// Board lookup by 16-bit device id: the index of the registered board with
// this id, or -1. Never matches a free entry; takes no lock.
int FindBoard(int16_t id);
// The same lookup as the entry itself, or null.
inline BoardEntry* FindEntry(int16_t id) {
    const int index = FindBoard(id);
    return index < 0 ? nullptr : &g_boards[index];
}

// Makes FindBoard answer `index` for `id` / stop answering it. Registration
// and release keep the lookup's index in step with the entries' ids.
void BindBoardId(int index, int16_t id);
void UnbindBoardId(int index);

// One atomic read-modify-write of `status`: clears `clearMask`, then sets
// `setMask`. Returns the previous word.
int32_t UpdateStatus(BoardEntry& entry, int32_t clearMask, int32_t setMask);

} // namespace velkaron
