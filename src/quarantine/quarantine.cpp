#include "quarantine/quarantine.h"

#include "os/os.h"

namespace velkaron {

namespace {

// One kept buffer. The records form a list that grows by one record per
// refused stop; records are made and freed by teardowns, releases and
// set-ups, never on the paths that move data.
struct KeptBuffer {
    KeptBuffer* next;
    int16_t id;
    DriverStop stop;
    void* buffer;
};

KeptBuffer* g_kept = nullptr;
void* g_keptLock = nullptr; // lock word, zero is its initial state

// Frees every record of `id` and `stop` with its buffer.
void FreeAll(int16_t id, DriverStop stop) {
    for (KeptBuffer** link = &g_kept; *link;) {
        KeptBuffer* kept = *link;
        if (kept->id == id && kept->stop == stop) {
            *link = kept->next;
            FreeStorage(kept->buffer);
            FreeStorage(kept);
        } else {
            link = &kept->next;
        }
    }
}

} // namespace

void KeepBuffer(int16_t id, DriverStop stop, void* buffer) {
    if (!buffer || !stop) return;
    auto* kept = static_cast<KeptBuffer*>(AllocZeroed(sizeof(KeptBuffer)));
    if (!kept) return;
    kept->id = id;
    kept->stop = stop;
    kept->buffer = buffer;
    LockGuard lock(&g_keptLock);
    kept->next = g_kept;
    g_kept = kept;
}

void RetryKeptBuffers(int16_t id) {
    LockGuard lock(&g_keptLock);
    // One call of each stop kept for this id; its answer decides for all of
    // that stop's buffers. There are only a few stops (one per driver and
    // direction); any beyond the first kMaxStops wait for the next retry.
    constexpr int kMaxStops = 8;
    DriverStop tried[kMaxStops] = {};
    bool stopped[kMaxStops] = {};
    int count = 0;
    for (const KeptBuffer* kept = g_kept; kept && count < kMaxStops; kept = kept->next) {
        if (kept->id != id) continue;
        bool seen = false;
        for (int i = 0; i < count; ++i) seen |= tried[i] == kept->stop;
        if (seen) continue;
        tried[count] = kept->stop;
        stopped[count] = kept->stop(id) == 0;
        ++count;
    }
    for (int i = 0; i < count; ++i)
        if (stopped[i]) FreeAll(id, tried[i]);
}

void ReleaseSupersededBuffers(int16_t id, DriverStop stop) {
    LockGuard lock(&g_keptLock);
    FreeAll(id, stop);
}

int KeptBufferCount() {
    LockGuard lock(&g_keptLock);
    int count = 0;
    for (const KeptBuffer* kept = g_kept; kept; kept = kept->next) ++count;
    return count;
}

} // namespace velkaron
