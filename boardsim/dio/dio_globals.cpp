#include "dio_globals.h"

namespace bsim {

namespace {
// Static storage, zero-initialised: nothing runs at load or unload.
BoardRegistry<DioBoard> g_boards;
CallLog g_log;
ForcedResults g_forced;
std::atomic<uint32_t> g_limit;
} // namespace

BoardRegistry<DioBoard>& DioBoards() { return g_boards; }
CallLog& DioLog() { return g_log; }
ForcedResults& DioForced() { return g_forced; }
std::atomic<uint32_t>& DioBufferLimit() { return g_limit; }

} // namespace bsim
