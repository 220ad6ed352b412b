#include "quarantine/quarantine.h"

#include "drivers/kcnt.h"
#include "drivers/kdio.h"
#include "frame/constants.h"
#include "os/os.h"

namespace velkaron {

namespace {

// Each refusal keeps at most a set-up's driver buffer and output copy, so a
// small table covers many; beyond it buffers are left to the driver.
constexpr int kKeptSlots = 64;

struct KeptBuffer {
    int16_t id;
    KeptStop stop;
    void* buffer; // null: a free slot
};

KeptBuffer g_kept[kKeptSlots];
void* g_keptLock = nullptr; // lock word, zero is its initial state

bool StopInDriver(int16_t id, KeptStop stop) {
    switch (stop) {
    case KeptStop::CounterSampling: return CntSamplingStop(id) == 0;
    case KeptStop::DioInput: return DioDmTransferStop(id, DirInput) == 0;
    case KeptStop::DioOutput: return DioDmTransferStop(id, DirOutput) == 0;
    }
    return false;
}

void FreeSlot(KeptBuffer& slot) {
    FreeStorage(slot.buffer);
    slot = KeptBuffer{0, KeptStop::CounterSampling, nullptr};
}

// Retries the stop of each kept buffer that `match` selects; one stop call
// per id and stop frees all of that pair's buffers.
template <typename Match>
void Retry(Match match) {
    LockGuard lock(&g_keptLock);
    for (int i = 0; i < kKeptSlots; ++i) {
        KeptBuffer& slot = g_kept[i];
        if (!slot.buffer || !match(slot)) continue;
        if (!StopInDriver(slot.id, slot.stop)) continue;
        const int16_t id = slot.id;
        const KeptStop stop = slot.stop;
        for (int j = i; j < kKeptSlots; ++j)
            if (g_kept[j].buffer && g_kept[j].id == id && g_kept[j].stop == stop) FreeSlot(g_kept[j]);
    }
}

} // namespace

void KeepBuffer(int16_t id, KeptStop stop, void* buffer) {
    if (!buffer) return;
    LockGuard lock(&g_keptLock);
    for (KeptBuffer& slot : g_kept)
        if (!slot.buffer) {
            slot = KeptBuffer{id, stop, buffer};
            return;
        }
}

void RetryKeptBuffers(int16_t id) {
    Retry([id](const KeptBuffer& slot) { return slot.id == id; });
}

void ReleaseSupersededBuffers(int16_t id, KeptStop stop) {
    LockGuard lock(&g_keptLock);
    for (KeptBuffer& slot : g_kept)
        if (slot.buffer && slot.id == id && slot.stop == stop) FreeSlot(slot);
}

void RetryAllKeptBuffers() {
    Retry([](const KeptBuffer&) { return true; });
}

int KeptBufferCount() {
    LockGuard lock(&g_keptLock);
    int count = 0;
    for (const KeptBuffer& slot : g_kept) count += slot.buffer ? 1 : 0;
    return count;
}

} // namespace velkaron
