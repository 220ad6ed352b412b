// Process-wide state of KCNT.DLL: its boards, call log, forced results and
// buffer limit.
#pragma once
#include <atomic>
#include <cstdint>

#include "cnt_board.h"
#include "core/sim_forced.h"
#include "core/sim_log.h"
#include "core/sim_registry.h"

namespace bsim {

BoardRegistry<CntBoard>& CntBoards();
CallLog& CntLog();
ForcedResults& CntForced();
std::atomic<uint32_t>& CntBufferLimit();

} // namespace bsim
