// Reading what the library and the simulated drivers hold: event queues and
// the counter driver's call log.
#pragma once
#include <cstdint>
#include <vector>

#include "boardsim.h"
#include "velkaron_api.h"

namespace e2e {

// Events that arrived in a queue since creation or reset (-1 when refused).
int32_t QueueTotal(int16_t id, int32_t queue);
// Takes up to `most` events of a queue, oldest first.
std::vector<Event> TakeEvents(int16_t id, int32_t queue, uint32_t most = 256);

// The simulated counter driver's logged calls, oldest first: all of them, or
// those of operation `op` (enum BoardSimOp) on board `id`.
std::vector<BoardSimCall> CounterCalls();
std::vector<BoardSimCall> CounterCalls(int32_t op, int16_t id);

} // namespace e2e
