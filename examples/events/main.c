/* Events and subscriptions: the counter board's notifications, taken from
 * the board's event queues.
 *
 * Registers a counter board, subscribes its window (through the library)
 * to the sampling-count notification every 10,000 frames, to the
 * sampling-stop notification and to a 10 ms timer, samples for about half
 * a second, and takes the events out of their queues while pumping the
 * board window's messages: the window procedure stores each notification
 * in its queue only while this thread dispatches messages. A queue keeps
 * `total`, the events that arrived since it was made or reset; a full
 * queue drops its oldest events, so `total` against what the host took
 * says how many it missed.
 * The board is opened and clocked by counter_sampling's board file.
 * Exit code 0 when every event arrived and was taken, 1 otherwise. */
#include "example.h"

#include <stdio.h>

enum {
    kBoard = 9,
    kChannels = 1,
    kEvery = 10000, /* frames between two sampling-count notifications */
    kTimerMs = 10,
    kRunMs = 500,
    kCapacity = 256 /* events each queue holds before the oldest are dropped */
};

typedef struct Tally {
    const char* name;
    int32_t queue;
    int32_t taken;
    VelkaronEventRecord last;
} Tally;

/* Takes every event waiting in the queue; returns 0 on a failed call. */
static int TakeAll(Tally* t) {
    VelkaronEventRecord events[64];
    int32_t taken = 0;
    do {
        if (!Check("Velkaron_GetMsg", Velkaron_GetMsg(kBoard, t->queue, 64, &taken, events)))
            return 0;
        if (taken > 0) t->last = events[taken - 1];
        t->taken += taken;
    } while (taken == 64);
    return 1;
}

static int Subscribe(void) {
    /* The library hands the board window to the counter driver. */
    return Check("Velkaron_CntNotifySamplingCount", Velkaron_CntNotifySamplingCount(kBoard, kEvery)) &&
           Check("Velkaron_CntNotifySamplingStop", Velkaron_CntNotifySamplingStop(kBoard)) &&
           Check("Velkaron_CntNotifyTimer", Velkaron_CntNotifyTimer(kBoard, kTimerMs));
}

/* Samples for kRunMs while taking the events; then the rest after the stop. */
static int RunAndTake(Tally* tallies, int n) {
    const DWORD start = GetTickCount();
    int i, ok = 1;
    /* Ring size in values; nobody reads the frames, so the ring overwrites. */
    if (!Check("Velkaron_SamplingInit",
               Velkaron_SamplingInit(kBoard, kChannels, 65536, Velkaron_Overwrite)) ||
        !Check("Velkaron_CntSamplingStart", Velkaron_CntSamplingStart(kBoard)))
        return 0;
    while (ok && GetTickCount() - start < kRunMs) {
        PumpFor(20);
        for (i = 0; ok && i < n; ++i) ok = TakeAll(&tallies[i]);
    }
    ok = Check("Velkaron_CntSamplingStop", Velkaron_CntSamplingStop(kBoard)) && ok;
    PumpFor(100); /* the notifications of the stop */
    for (i = 0; ok && i < n; ++i) ok = TakeAll(&tallies[i]);
    return Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(kBoard)) && ok;
}

/* Each queue's arrivals against what was taken. */
static int Account(const Tally* tallies, int n) {
    int i, ok = 1;
    for (i = 0; i < n; ++i) {
        int32_t total = 0;
        VelkaronEventRecord newest;
        if (!Check("Velkaron_GetMsgCount",
                   Velkaron_GetMsgCount(kBoard, tallies[i].queue, &total, &newest)))
            return 0;
        printf("events: queue %2ld %-15s arrived %4ld, taken %4ld, last lparam 0x%08lx\n",
               (long)tallies[i].queue, tallies[i].name, (long)total, (long)tallies[i].taken,
               (unsigned long)tallies[i].last.lParam);
        if (total == 0) ok = Fail("no %s event arrived", tallies[i].name);
        if (total != tallies[i].taken)
            ok = Fail("queue %ld: %ld events missed (the queue was full)", (long)tallies[i].queue,
                      (long)(total - tallies[i].taken));
    }
    return ok;
}

int main(void) {
    const ExampleBoard board = {kBoard, NULL, 100000.0};
    Tally tallies[3] = {
        {"sampling count", VELKARON_QUEUE_SAMPLING_COUNT, 0, {0, 0, 0}},
        {"sampling stop", VELKARON_QUEUE_SAMPLING_STOP, 0, {0, 0, 0}},
        /* timer ticks come as carry/borrow notifications of kind 3 */
        {"timer", VELKARON_QUEUE_CARRY_BORROW(0, 3), 0, {0, 0, 0}},
    };
    int32_t window = 0;
    int ok;
    ExampleStart("events");
    if (!Check("board file: BoardOpen", BoardOpen(&board))) return 1;
    ok = Check("Velkaron_Init", Velkaron_Init(kBoard, &window, kCapacity, kCapacity, kCapacity));
    if (ok) {
        ok = Subscribe() && RunAndTake(tallies, 3) && Account(tallies, 3);
        ok = Check("Velkaron_Term", Velkaron_Term(kBoard)) && ok;
    }
    ok = Check("board file: BoardClose", BoardClose(&board)) && ok;
    return ok ? 0 : 1;
}
