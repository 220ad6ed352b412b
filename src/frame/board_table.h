// The process-wide board table and the record kept per board.
//
// This header is plain C++ (no Windows headers), so the data-moving code that
// works on a BoardEntry can also be compiled and tested natively. Win32
// handles are kept as opaque pointers and converted at the Win32 edges.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/result_codes.h"

namespace velkaron {

constexpr int kBoardCount = 256;
constexpr int kQueueCount = 64;
constexpr int kEdgeBits = 32;
constexpr int16_t kFreeId = -1;

constexpr int16_t KindCounter = 5;
constexpr int16_t KindDio = 3;

// StatusFlags: the `status` word.
constexpr int32_t CounterRunning = 0x1;
constexpr int32_t CounterStopped = 0x2;
constexpr int32_t DioRunning = 0x4;
constexpr int32_t DioStopped = 0x8;
constexpr int32_t Overflowed = 0x10000;

// Flags of the digital I/O teardown.
constexpr int16_t DioTermInput = 0x1;
constexpr int16_t DioTermOutput = 0x2;

// Digital I/O directions.
constexpr int16_t DirInput = 1;
constexpr int16_t DirOutput = 2;

// One stored event, as kept in a queue slot.
struct EventSlot {
    int32_t unread;
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
};

// The record handed to PushEvent and to the host: 12 bytes, no padding.
struct EventRecord {
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
};
static_assert(sizeof(EventRecord) == 12, "EventRecord is three packed 32-bit words");

struct EventQueue {
    uint32_t capacity;
    uint32_t fill;
    uint32_t total;
    uint32_t readIndex;
    uint32_t writeIndex;
    EventSlot* slots; // null when capacity is 0
};

// Everything the library keeps per board. Fields that one thread writes while
// another reads them are atomics; the sample ring fields that only the
// transfer and the readout touch are plain and guarded by samplingLock.
struct BoardEntry {
    std::atomic<int16_t> id;  // kFreeId marks a free entry
    int16_t kind;
    int16_t outStopTrigger;
    char className[256];
    char windowTitle[256];
    void* window;             // HWND
    EventQueue* queues[kQueueCount];

    // Sample ring and transfer state.
    int32_t acqState;
    int16_t channels;
    uint32_t capacity;
    std::atomic<int32_t> fill;
    std::atomic<int32_t> total;
    uint32_t* ring;
    int32_t stopWhenFull;
    int32_t outRepeat;
    uint32_t readIndex;
    std::atomic<uint32_t> writeIndex;
    uint32_t driverCapacity;
    uint32_t outFrames;
    uint32_t* driverBuffer;
    uint32_t* outBuffer;
    uint32_t lastWritePointer;
    uint32_t writePointer;
    uint32_t lastCount;
    uint32_t lastCarry;
    std::atomic<int32_t> status;
    std::atomic<int32_t> prevStatus;

    // Input edge record.
    std::atomic<int16_t> edgeValue[kEdgeBits];
    std::atomic<int32_t> edgeCount[kEdgeBits];
    int32_t edgeSeen[kEdgeBits];

    // Poller thread.
    std::atomic<int32_t> pollRun;
    std::atomic<int32_t> pollEnable;
    void* pollThread;         // HANDLE
    uint32_t pollThreadId;
    std::atomic<int32_t> pollState;

    // The board's own sampling lock (an SRWLOCK; all-zero is its initial
    // state). It lives as long as the entry, so it never has to be created
    // by a set-up and can never be closed under a waiting transfer.
    void* samplingLock;

    // Digital I/O directions this library has started and not yet stopped
    // (bit 0x1 input, 0x2 output), so teardowns can stop what still runs.
    std::atomic<int32_t> dioStarted;

    // Which set-up made the board's acquisition (counter_sampling.h), so a
    // release ends it with the matching teardown. 0: none or not the counter's.
    int32_t acqOwner;
};

extern BoardEntry g_boards[kBoardCount];

// Puts every entry into the free state (module load; tests call it too).
void InitBoardTable();

// Board lookup by 16-bit device id: the index of the registered board with
// this id, or -1. Never matches a free entry; takes no lock.
int FindBoard(int16_t id);

// Makes FindBoard answer `index` for `id` / stop answering it. Registration
// and release keep the lookup's index in step with the entries' ids.
void BindBoardId(int index, int16_t id);
void UnbindBoardId(int index);

// Returns every sample ring and transfer field (acqState, channels, the
// indexes and counts, both buffer references, the recorded driver position,
// status and prevStatus) to 0 or null. Frees nothing: the teardowns release
// the buffers first, under the board's sampling lock.
void ClearAcquisitionFields(BoardEntry& entry);

// One atomic read-modify-write of `status`: clears `clearMask`, then sets
// `setMask`. Returns the previous word.
int32_t UpdateStatus(BoardEntry& entry, int32_t clearMask, int32_t setMask);

} // namespace velkaron
