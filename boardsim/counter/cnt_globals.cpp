#include "cnt_globals.h"

namespace bsim {

namespace {
// Static storage, zero-initialised: nothing runs at load or unload.
BoardRegistry<CntBoard> g_boards;
CallLog g_log;
ForcedResults g_forced;
std::atomic<uint32_t> g_limit;
} // namespace

BoardRegistry<CntBoard>& CntBoards() { return g_boards; }
CallLog& CntLog() { return g_log; }
ForcedResults& CntForced() { return g_forced; }
std::atomic<uint32_t>& CntBufferLimit() { return g_limit; }

} // namespace bsim
