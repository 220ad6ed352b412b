// Process-wide state of KDIO.DLL: its boards, call log, forced results and
// buffer limit.
#pragma once
#include <atomic>
#include <cstdint>

#include "dio_board.h"
#include "core/sim_forced.h"
#include "core/sim_log.h"
#include "core/sim_registry.h"

namespace bsim {

BoardRegistry<DioBoard>& DioBoards();
CallLog& DioLog();
ForcedResults& DioForced();
std::atomic<uint32_t>& DioBufferLimit();

} // namespace bsim
