// The named checks: what each one checks, what the library assumes of the
// driver there, and which library behaviour rests on that assumption.
#include "conform_checks.h"

namespace conform {

// Holds two constant tables describing the conformance checks, one for the counter board and one
// for the digital I/O board, and hands each out by const reference. Nothing here calls the library
// or a driver: the verdicts are reached in the step functions, and the counter rows carry the same
// name strings, in the same order, as kCounterSteps, so keep the two in step when a check is
// renamed, added or moved. The rows also put into words the limits and message layouts that those
// functions test, so a changed tolerance there needs its text changed here. The two tables share
// no state and can be asked for in any order.
const std::vector<CheckDef>& CounterChecks() {
    // Row order follows one continuous acquisition: the restart goes on from the first run's stop,
    // and the new buffer comes after both. Carry belongs in the position rule because 2^32 need
    // not be a multiple of the buffer: with 2 channels of 4 bytes, 62914560 bytes are 7864320
    // frames, so carry 1 with count 0 means write pointer 1048576, not 0. The queue formulas keep
    // events apart only within their ranges: an error with h = 7, k = 3 gives 31, just below the
    // carry queues from 32, while h = 1, k = 0 would give 10, the queue of h = 0, k = 3.
    static const std::vector<CheckDef> checks = {
        {"counter.ladder", "which driver buffer sizes of the set-up's ladder the driver accepts",
         "every size of the ladder (62914560 bytes down to 151552) is accepted with ring flag 1",
         "Velkaron_SamplingInit keeps the first size accepted: a smaller driver buffer is "
         "written round sooner, so a late poller pass laps it (frames lost) sooner",
         5.0},
        {"counter.write_pointer",
         "the write pointer moves only forward modulo the buffer and agrees with count and carry",
         "from a new buffer, write pointer = (carry * 2^32 + count) modulo the buffer's frames, "
         "always below the frame count, and the running count never goes back",
         "the poller copies the frames from the last write pointer to the new one when count "
         "or carry changed: a pointer behind its count delivers frames late and loses the last "
         "ones at a stop",
         3.0},
        {"counter.stop_final", "the position after a stop is final (no frames after the answer)",
         "once CntSamplingStop answered 0, write pointer, count and carry stay as they are, and "
         "the ring holds every frame up to that write pointer",
         "Velkaron_CntSamplingStop moves the frames written up to the stop's answer into the "
         "ring and nothing later; frames the driver writes after its answer never reach the host",
         3.0},
        {"counter.notify_sampling_stop", "the stop notification of Velkaron_CntNotifySamplingStop",
         "one message 0x1150 per stop at the board window, wparam low half = device id, lparam = "
         "frames sampled (low 32 bits of the running count)",
         "the event lands in queue 56 only with the device id in wparam; hosts read lparam as "
         "the frames sampled",
         2.0},
        {"counter.restart", "what the count and write pointer do at a start after a stop",
         "a start after a stop continues at the write pointer and the running count it stopped at",
         "the poller keeps its last write pointer across a stop; a host's accounting of lost "
         "frames compares the ring's total with the driver's running count",
         3.0},
        {"counter.notify_sampling_count",
         "the notifications of Velkaron_CntNotifySamplingCount(n): message, parameter, rate",
         "one message 0x1151 each time the running count reaches a multiple of n, lparam = that "
         "multiple, none missing or doubled, the last at the last multiple the count reached",
         "the event lands in queue 57; hosts take lparam as the frame position of the event "
         "(the recorder writes it beside the data)",
         3.0},
        {"counter.notify_timer", "the ticks of Velkaron_CntNotifyTimer(20 ms)",
         "message 0x1142 with lparam low half 3 (timer), wparam low half = device id, about "
         "every 20 ms (at least half the ticks of the time the process ran and had its "
         "messages delivered, at most one and a half times those of the time passed)",
         "the tick lands in queue 34 (channel 0, kind 3) only with h = 0 and k = 3",
         3.0},
        {"counter.new_buffer", "what the count does across a new buffer",
         "after a new set-up (a new buffer) the driver reports write pointer 0 and count 0, and "
         "frames then arrive in the ring",
         "a set-up starts the ring's total at 0 and skips a first write pointer of 0: a count "
         "that does not start again leaves the host's lost-frame accounting off by its old value",
         3.0},
        {"counter.notify_count_up", "the notification of Velkaron_CntNotifyCountUp(0, 0, value)",
         "one message 0x1100 (channel 0) when the running count of the new buffer reaches "
         "value, lparam = value, wparam low half = device id",
         "the event lands in queue 0 only with the device id in wparam; hosts read lparam as "
         "the frame count at which it fired",
         3.0},
        {"counter.notify_error_carry",
         "Velkaron_CntNotifyCounterError and Velkaron_CntNotifyCarryBorrow",
         "both subscriptions answer 0; a counter error of channel h with cause k comes as "
         "0x1141, a carry (k = 1) or borrow (k = 2) as 0x1142, h in wparam's high half, k in "
         "lparam's low half, wparam low half = device id",
         "the events land in queues 8 + 3h + k - 1 and 32 + 3h + k - 1 only for h 0..7 and "
         "k 1..3; others are dropped",
         2.0},
    };
    // The table is static and const, so this reference, and pointers to its rows, stay valid until
    // static objects are destroyed at exit. Without static the caller would be left with a
    // reference to a destroyed local.
    return checks;
}

// The rows run through input first and then output. The row for transfer notifications stands
// after those that stop the input or let the output end, because it judges the messages that these
// leave behind; moved ahead of them, it would have nothing to count.
const std::vector<CheckDef>& DioChecks() {
    // The output rows are chosen so that both ends can be worked out by hand: 5 repetitions of 100
    // values end at count 500, and 500 / 100 gives 5; stop number 3 x 100 ends at 300, which gives
    // 3. Message parameters pack two 16-bit halves, so compare the halves and not the whole word:
    // a count message from device 2 has wparam 0x00010002, direction above and id below, and an
    // edge on bit 5 with value 1 has lparam 0x00010005. Transfer events go to queues 61 (k = 1)
    // and 62 (k = 2), next to the count events in 63.
    static const std::vector<CheckDef> checks = {
        {"dio.ladder", "which input buffer sizes of the set-up's ladder the driver accepts",
         "every size of the ladder (104857600 bytes down to 151552) is accepted for direction 1 "
         "with ring flag 1",
         "Velkaron_DioDmSamplingInit keeps the first size accepted: a smaller driver buffer is "
         "written round sooner, so a late poller pass laps it sooner",
         5.0},
        {"dio.input_position",
         "the input write pointer moves only forward modulo the buffer and agrees with its count",
         "from a new buffer, write pointer = (carry * 2^32 + count) modulo the buffer's length, "
         "below the length, and the running count never goes back",
         "the poller copies the values from the last write pointer to the new one when count or "
         "carry changed",
         3.0},
        {"dio.input_stop_final", "the input position after a stop is final",
         "once DioDmTransferStop(1) answered 0, write pointer, count and carry stay as they are, "
         "and the ring holds every value up to that write pointer",
         "Velkaron_DioDmTransferStop moves the values written up to the stop's answer into the "
         "ring and nothing later",
         3.0},
        {"dio.notify_count",
         "the count notifications of DioNotifyCount(1, n) over a second input run",
         "one message 0x1360 each time the input's running count reaches a multiple of n, "
         "wparam = device id with direction 1 in its high half, lparam = that multiple, none "
         "missing or doubled; the input goes on where it stopped",
         "the event lands in queue 63 with the device id in wparam; hosts take lparam as the "
         "frame position of the event",
         3.0},
        {"dio.output_repetitions",
         "output of the library's copy: 5 repetitions of 100 values, ring flag 0",
         "the driver outputs the 500 values once and stops by itself; its count is then 500 and "
         "Velkaron_DioGetSampOrGenCount reports 5 completed repetitions",
         "Velkaron_DioGetSampOrGenCount's repetitions are the driver's count divided by the "
         "frames per repetition",
         4.0},
        {"dio.output_stop_number",
         "output of the host's array with stop kind 4: stop number 3 x 100 values",
         "the driver repeats the 100 values and stops by itself after exactly 300 (its count), "
         "3 completed repetitions",
         "Velkaron_DioDmGeneratingInit hands the stop number as frames x repetitions and "
         "reports the repetitions from the driver's count",
         4.0},
        {"dio.notify_transfer", "the transfer notifications (0x1350) after stops and output ends",
         "one 0x1350 with k = 1 each time the input stopped, one with k = 2 each time the "
         "output ended by itself, wparam low half = device id",
         "0x1350 runs a transfer and stores the second event 0x1350 + k in queue 60 + k; "
         "hosts wait for these to know the data is in the ring",
         3.0},
        {"dio.edges", "input edge notifications 0x1300 / 0x1340 and the edge record",
         "lparam low half = bit number 0..31, high half = the value; wparam low half = device "
         "id; one message per edge",
         "Velkaron_DioGetEdge reports per bit the latest value and the number of edges",
         2.0},
    };
    // The first call builds the table and later calls return the same object. C++ makes concurrent
    // first calls wait until it is built, so no lock is needed here.
    return checks;
}

} // namespace conform
