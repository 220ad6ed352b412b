/*
 * Pairs the counter driver's start and stop with the board's status bits, which change only after
 * a driver call that was made returned 0.
 */
#include "acquisition/counter_sampling.h"

#include "drivers/kcnt.h"

namespace velkaron {

int32_t StartCounterSampling(BoardEntry& e) {
    const int16_t id = e.Id();
    const int32_t r = CntSamplingStart(id);
    if (r != 0) return r;
    // If the entry's id changed during the driver call, the status word stays untouched.
    if (e.reg.id.load(std::memory_order_acquire) == id)
        UpdateStatus(e, Overflowed | CounterStopped, CounterRunning);
    return Ok;
}

int32_t StopCounterSampling(BoardEntry& e) {
    const int16_t id = e.Id();
    if (!(e.acq.status.load(std::memory_order_acquire) & CounterStopped)) {
        const int32_t r = CntSamplingStop(id);
        if (r != 0) return r;
    }
    if (e.reg.id.load(std::memory_order_acquire) == id)
        UpdateStatus(e, CounterRunning, CounterStopped);
    return Ok;
}

} // namespace velkaron
