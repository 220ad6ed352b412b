// Driver buffers kept after refused stops: every one is kept, however many
// there are, and every one is freed once its driver stops.
#include <windows.h>

#include <gtest/gtest.h>

#include "acquisition/acquisition.h"
#include "acquisition/kind_ops.h"
#include "boardsim.h"
#include "frame/board_table.h"
#include "quarantine/quarantine.h"

using namespace velkaron;

namespace {

TEST(Quarantine, HundredRefusedStopsAreAllFreedOnceTheDriverStops) {
    constexpr int kIndex = kBoardCount - 2;
    constexpr int kBoards = 100;
    constexpr uint32_t kBufferBytes = 2u << 20;
    BoardEntry& e = g_boards[kIndex];
    e.reg.kind = KindCounter;
    CntSim_Reset();
    CntSim_SetBufferLimit(kBufferBytes);
    const int before = KeptBufferCount();
    // One board id after the other in the same entry, each stopped with a
    // refusal: its 2 MiB driver buffer is kept, as no newer buffer of that
    // id replaces it.
    CntSim_ForceResult(BSIM_CntSamplingStop, 5555, 1);
    for (int i = 0; i < kBoards; ++i) {
        const int16_t id = static_cast<int16_t>(2000 + i);
        BindBoardId(kIndex, id);
        ASSERT_EQ(SamplingInit(e, 2, 2000, 1), Ok) << id;
        ASSERT_EQ(static_cast<uint64_t>(e.driver.capacity) * 2 * 4, kBufferBytes);
        ASSERT_EQ(StartAcquisition(e, kCounterOps), Ok) << id;
        SamplingTerm(e);
        UnbindBoardId(kIndex);
    }
    EXPECT_EQ(KeptBufferCount(), before + kBoards) << "kept buffers forgotten (never freed)";

    // The driver stops again: each id's next set-up frees what was kept for it.
    CntSim_ForceResult(BSIM_CntSamplingStop, 0, 1);
    for (int i = 0; i < kBoards; ++i) {
        const int16_t id = static_cast<int16_t>(2000 + i);
        BindBoardId(kIndex, id);
        ASSERT_EQ(SamplingInit(e, 2, 2000, 1), Ok) << id;
        SamplingTerm(e);
        UnbindBoardId(kIndex);
    }
    EXPECT_EQ(KeptBufferCount(), before);
    e.reg.kind = 0;
    CntSim_Reset();
}

} // namespace
