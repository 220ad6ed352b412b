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
    // This retry's answer for the record's id and stop: one driver call per
    // pair decides for all of that pair's buffers.
    enum class Answer : uint8_t { NotAsked, Stopped, Refused } answer;
};

KeptBuffer* g_kept = nullptr;
void* g_keptLock = nullptr; // lock word, zero is its initial state

bool SamePair(const KeptBuffer& a, const KeptBuffer& b) {
    return a.id == b.id && a.stop == b.stop;
}

// Frees every record that `drop` picks, with its buffer.
template <typename Drop>
void FreeWhere(Drop drop) {
    for (KeptBuffer** link = &g_kept; *link;) {
        KeptBuffer* kept = *link;
        if (drop(*kept)) {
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

void RetryKeptBuffers() {
    LockGuard lock(&g_keptLock);
    for (KeptBuffer* kept = g_kept; kept; kept = kept->next) kept->answer = KeptBuffer::Answer::NotAsked;
    // Every id's buffers, not only those of the board being set up or
    // released: a host that moves on to other ids would otherwise keep the
    // buffers of the ones it left for good.
    for (KeptBuffer* kept = g_kept; kept; kept = kept->next) {
        if (kept->answer != KeptBuffer::Answer::NotAsked) continue;
        const auto answer = kept->stop(kept->id) == 0 ? KeptBuffer::Answer::Stopped
                                                      : KeptBuffer::Answer::Refused;
        for (KeptBuffer* same = kept; same; same = same->next)
            if (SamePair(*same, *kept)) same->answer = answer;
    }
    FreeWhere([](const KeptBuffer& kept) { return kept.answer == KeptBuffer::Answer::Stopped; });
}

void ReleaseSupersededBuffers(int16_t id, DriverStop stop) {
    LockGuard lock(&g_keptLock);
    FreeWhere([&](const KeptBuffer& kept) { return kept.id == id && kept.stop == stop; });
}

int KeptBufferCount() {
    LockGuard lock(&g_keptLock);
    int count = 0;
    for (const KeptBuffer* kept = g_kept; kept; kept = kept->next) ++count;
    return count;
}

} // namespace velkaron
