/*
 * Adapts the library's counter and digital input calls to one set of function signatures, so that
 * the recorder can drive either kind through a KindOps table. OpsOf picks the entry, and callers
 * go through its pointers for registering, set-up, start, reading, counts and tear-down. Optional
 * driver hooks in Drivers are tested for null before each use. The functions keep no state of
 * their own: what they need comes from the Acquisition, the Drivers or the board's id.
 */
#include "board_kinds.h"

#include "acquisition.h"
#include "velkaron.h"

namespace record {

namespace {

// Queue capacities: every queue, the sampling-count (or count) queue, the
// stop (or transfer) queue.
constexpr uint32_t kQueueCapacity = 256;

// ---- counter sampling ----------------------------------------------------

int32_t CounterRegister(int16_t id, int32_t* window) {
    return Velkaron_Init(id, window, kQueueCapacity, kQueueCapacity, kQueueCapacity);
}

// Subscribes to the notifications first and makes the ring last. The first subscription that fails
// ends the set-up, with its name left in `call` for the failure note; what was subscribed before
// it stays so until CounterTearDown.
int32_t CounterSetUp(Acquisition& a, const Drivers& d, uint32_t markEvery, const char*& call) {
    const int16_t id = a.spec.id;
    int32_t rc;
    if ((rc = Velkaron_CntNotifySamplingStop(id)) != 0) return call = "Velkaron_CntNotifySamplingStop", rc;
    if ((rc = Velkaron_CntNotifyCounterError(id)) != 0) return call = "Velkaron_CntNotifyCounterError", rc;
    if ((rc = Velkaron_CntNotifyCarryBorrow(id)) != 0) return call = "Velkaron_CntNotifyCarryBorrow", rc;
    if ((rc = Velkaron_CntNotifySamplingCount(id, static_cast<long>(markEvery))) != 0)
        return call = "Velkaron_CntNotifySamplingCount", rc;
    if (d.cntSetWave)
        for (int c = 0; c < a.spec.channels; ++c) d.cntSetWave(id, static_cast<int16_t>(c), 0, a.waveParam);
    // Named before the call, so a failure of the ring reaches the caller with its name; on success
    // the caller ignores it. The ring is sized in values here, frames times channels: 1000 frames
    // of 4 channels ask for 4000. DioSetUp passes the frames as they are.
    call = "Velkaron_SamplingInit";
    return Velkaron_SamplingInit(id, static_cast<int16_t>(a.spec.channels),
                                 a.ringFrames * static_cast<uint32_t>(a.spec.channels), Velkaron_StopWhenFull);
}

void CounterTearDown(Acquisition& a, const Drivers&) {
    // The ring is ended only if the set-up got as far as making it, while the notification is
    // switched off either way, which also covers a set-up that failed halfway.
    if (a.setUp) Velkaron_SamplingTerm(a.spec.id);
    Velkaron_CntNotifySamplingCount(a.spec.id, 0);
}

int32_t CounterRead(int16_t id, uint32_t* count, int32_t* values) {
    return Velkaron_GetSamplingData(id, count, values, Velkaron_ReadUpTo);
}

int32_t CounterRingCounts(int16_t id, uint32_t* fill, uint32_t* total) {
    // The library fills signed counts; the casts keep their bits, so a total past 2^31 still reads
    // as the unsigned number that UpdateRingCounts unwraps.
    int32_t f = 0, w = 0, t = 0;
    const int32_t rc = Velkaron_GetSamplingCount(id, &f, &w, &t);
    *fill = static_cast<uint32_t>(f);
    *total = static_cast<uint32_t>(t);
    return rc;
}

int32_t CounterBoardCount(const Drivers&, int16_t id, uint64_t* count) {
    uint32_t low = 0, carry = 0;
    // The driver gives the count in two 32-bit halves, `carry` being the upper one: a carry of 1
    // and a low part of 5 make 4294967301.
    const int32_t rc = Velkaron_CntGetSamplingCount(id, &low, &carry);
    *count = (static_cast<uint64_t>(carry) << 32) | low;
    return rc;
}

void CounterSetLive(const Drivers& d, int16_t id, double rate) {
    if (d.cntSetLive) d.cntSetLive(id, rate);
}

const char* CounterEventKind(int32_t queue, bool& reportsFrame) {
    reportsFrame = true;
    // The two named queues are tested before the ranges, as a range test would otherwise claim
    // them. Of the rest, those below 8 still report a frame; 8 to 31 and those above do not.
    if (queue == VELKARON_QUEUE_SAMPLING_STOP) return "sampling_stop";
    if (queue == VELKARON_QUEUE_SAMPLING_COUNT) return "sampling_count";
    if (queue < 8) return "count_up";
    reportsFrame = false;
    return queue < 32 ? "counter_error" : "carry_borrow";
}

// ---- digital input -------------------------------------------------------

int32_t DioRegister(int16_t id, int32_t* window) {
    return Velkaron_DioInit(id, window, kQueueCapacity, kQueueCapacity, kQueueCapacity);
}

int32_t DioSetUp(Acquisition& a, const Drivers& d, uint32_t, const char*& call) {
    const int16_t id = a.spec.id;
    int32_t rc;
    if (d.dioNotifyTransfer && (rc = d.dioNotifyTransfer(id, a.window)) != 0) return call = "DioNotifyTransfer", rc;
    if (d.dioNotifyEdge && (rc = d.dioNotifyEdge(id, a.window)) != 0) return call = "DioNotifyEdge", rc;
    if (d.dioSetWave) d.dioSetWave(id, 0, a.waveParam);
    call = "Velkaron_DioDmSamplingInit";
    return Velkaron_DioDmSamplingInit(id, a.ringFrames, Velkaron_StopWhenFull);
}

void DioTearDown(Acquisition& a, const Drivers& d) {
    if (a.setUp) Velkaron_DioDmTerm(a.spec.id, Velkaron_DioTermInput);
    // A null window takes the subscription back. This runs even when no ring was made, since the
    // subscriptions come before it in DioSetUp.
    if (d.dioNotifyTransfer) d.dioNotifyTransfer(a.spec.id, nullptr);
    if (d.dioNotifyEdge) d.dioNotifyEdge(a.spec.id, nullptr);
}

int32_t DioStart(int16_t id) { return Velkaron_DioDmTransferStart(id, Velkaron_DirInput); }
int32_t DioStop(int16_t id) { return Velkaron_DioDmTransferStop(id, Velkaron_DirInput); }

int32_t DioRead(int16_t id, uint32_t* count, int32_t* values) {
    return Velkaron_DioGetSamplingData(id, count, values, Velkaron_ReadUpTo);
}

int32_t DioRingCounts(int16_t id, uint32_t* fill, uint32_t* total) {
    int32_t w = 0, fourth = 0;
    return Velkaron_DioGetSampOrGenCount(id, Velkaron_DirInput, fill, &w, total, &fourth);
}

int32_t DioBoardCount(const Drivers& d, int16_t id, uint64_t* count) {
    uint32_t wp = 0, low = 0, carry = 0;
    // Without this driver call there is no running count: the result is a failure and `count`
    // stays untouched, so ReadBoardCount must not use it and returns false.
    if (!d.dioWritePointer) return -1;
    const int32_t rc = d.dioWritePointer(id, Velkaron_DirInput, &wp, &low, &carry);
    *count = (static_cast<uint64_t>(carry) << 32) | low;
    return rc;
}

void DioSetLive(const Drivers& d, int16_t id, double rate) {
    if (d.dioSetLive) d.dioSetLive(id, Velkaron_DirInput, rate);
}

const char* DioEventKind(int32_t queue, bool& reportsFrame) {
    reportsFrame = false;
    switch (queue) {
    case VELKARON_QUEUE_INPUT_EDGE: return "input_edge";
    case VELKARON_QUEUE_TRIGGER_EDGE: return "trigger_edge";
    case VELKARON_QUEUE_TRANSFER: return "transfer";
    case VELKARON_QUEUE_DIO_COUNT: return "count";
    default: return "transfer_second";
    }
}

bool CounterSimulated(const Drivers& d) { return d.CounterSimulated(); }
bool DioSimulated(const Drivers& d) { return d.DioSimulated(); }

// The entries are filled by position, so their order must follow the fields of KindOps, and the
// counter must stay first because OpsOf picks by index.
const KindOps kKinds[] = {
    {Kind::Counter, "counter", "c", "counter sampling", "rate_frames_per_s",
     "frame x channels + channel + param (modulo 2^32)", "Velkaron_Init", "Velkaron_GetSamplingData",
     &Config::counterRate, "--rate", CounterSimulated, CounterRegister, CounterSetUp, CounterTearDown,
     Velkaron_CntSamplingStart, Velkaron_CntSamplingStop, CounterRead, CounterRingCounts, CounterBoardCount,
     CounterSetLive, 0, VELKARON_QUEUE_SAMPLING_COUNT, CounterEventKind},
    {Kind::Dio, "dio", "d", "digital input", "rate_values_per_s", "frame + param (modulo 2^32)",
     "Velkaron_DioInit", "Velkaron_DioGetSamplingData", &Config::dioRate, "--dio-rate", DioSimulated, DioRegister, DioSetUp,
     DioTearDown, DioStart, DioStop, DioRead, DioRingCounts, DioBoardCount, DioSetLive,
     VELKARON_QUEUE_INPUT_EDGE, VELKARON_QUEUE_DIO_COUNT, DioEventKind},
};

} // namespace

const KindOps& OpsOf(Kind kind) { return kind == Kind::Counter ? kKinds[0] : kKinds[1]; }

} // namespace record
