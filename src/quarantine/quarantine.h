// Buffers a driver may still be using after it refused to stop: kept,
// library wide, until that stop succeeds or the driver accepted a newer
// buffer in their place, and only then freed. Nothing here belongs to a
// board entry, so an entry that is released and registered again inherits
// nothing. The stops are retried by every set-up and every release, of any
// board.
#pragma once
#include <cstdint>

namespace velkaron {

// A driver's stop of what uses a kept buffer, by device id: 0 once the
// driver no longer uses it. One function per driver and direction.
using DriverStop = int32_t (*)(int16_t id);

// Keeps `buffer` until `stop` succeeds for device `id` (or a newer buffer
// supersedes it). A null buffer or stop is ignored. Should the record itself
// not be available, the buffer is left to the driver, never freed.
void KeepBuffer(int16_t id, DriverStop stop, void* buffer);

// Tries the stop of every kept buffer again, whatever its id (once for each
// id and stop), and frees those whose stop the driver accepted.
void RetryKeptBuffers();

// The driver accepted a newer buffer for `stop` on `id`: it no longer uses
// the ones kept for that stop, which are freed.
void ReleaseSupersededBuffers(int16_t id, DriverStop stop);

// Buffers kept now (for tests).
int KeptBufferCount();

} // namespace velkaron
