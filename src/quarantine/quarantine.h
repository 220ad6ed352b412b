// Buffers a driver may still be using after it refused to stop: kept, library
// wide, until that stop succeeds or the driver accepted a newer buffer in
// their place, and only then freed. Nothing here belongs to a board entry,
// so an entry that is released and registered again inherits nothing.
#pragma once
#include <cstdint>

namespace velkaron {

// What has to be stopped in the driver before a kept buffer may go: one
// driver and direction each.
enum class KeptStop : int32_t { CounterSampling = 1, DioInput = 2, DioOutput = 3 };

// Keeps `buffer` until `stop` succeeds for device `id`. When the table is
// full the buffer is left to the driver (never freed). Null is ignored.
void KeepBuffer(int16_t id, KeptStop stop, void* buffer);

// Tries the stop of every buffer kept for `id` again and frees those whose
// stop the driver accepted.
void RetryKeptBuffers(int16_t id);

// The driver accepted a newer buffer for `stop` on `id`: it no longer uses
// the ones kept for that stop, which are freed.
void ReleaseSupersededBuffers(int16_t id, KeptStop stop);

// Module unload: tries every kept buffer's stop and frees those stopped.
void RetryAllKeptBuffers();

// Buffers kept now (for tests).
int KeptBufferCount();

} // namespace velkaron
