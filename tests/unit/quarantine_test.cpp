// Driver buffers kept after refused stops: every one is kept, however many
// there are, and every one is freed once its driver stops, whichever board
// is set up or released next.
#include <windows.h>

#include <gtest/gtest.h>

#include "acquisition/acquisition.h"
#include "acquisition/kind_ops.h"
#include "board/release.h"
#include "boardsim.h"
#include "frame/board_table.h"
#include "quarantine/quarantine.h"

using namespace velkaron;

namespace {

constexpr uint32_t kBufferBytes = 2u << 20;

// One board id after the other in the same entry, each stopped with a
// refusal: its 2 MiB driver buffer is kept, as no newer buffer of that id
// replaces it.
void KeepOneBufferPerId(BoardEntry& e, int index, int16_t firstId, int ids) {
    CntSim_ForceResult(BSIM_CntSamplingStop, 5555, 1);
    for (int i = 0; i < ids; ++i) {
        const int16_t id = static_cast<int16_t>(firstId + i);
        BindBoardId(index, id);
        ASSERT_EQ(SamplingInit(e, 2, 2000, 1), Ok) << id;
        ASSERT_EQ(static_cast<uint64_t>(e.driver.capacity) * 2 * 4, kBufferBytes);
        ASSERT_EQ(StartAcquisition(e, kCounterOps), Ok) << id;
        SamplingTerm(e);
        UnbindBoardId(index);
    }
}

// The driver stops again, and the host has moved on to an id it never used
// before: that one board's set-up, or its release, frees what every earlier
// id left behind.
TEST(Quarantine, HundredRefusedStopsAreAllFreedOnceTheDriverStops) {
    constexpr int kIndex = kBoardCount - 2;
    constexpr int kBoards = 100;
    BoardEntry& e = g_boards[kIndex];
    e.reg.kind = KindCounter;
    CntSim_Reset();
    CntSim_SetBufferLimit(kBufferBytes);
    const int before = KeptBufferCount();
    const struct {
        const char* freedBy;
        void (*run)(BoardEntry&);
    } cases[] = {
        {"a set-up", [](BoardEntry& b) { ASSERT_EQ(SamplingInit(b, 2, 2000, 1), Ok); }},
        {"a release", [](BoardEntry& b) { EndBoardAcquisitions(b); }},
    };
    for (const auto& c : cases) {
        KeepOneBufferPerId(e, kIndex, 2000, kBoards);
        ASSERT_EQ(KeptBufferCount(), before + kBoards) << "kept buffers forgotten (never freed)";
        CntSim_ForceResult(BSIM_CntSamplingStop, 0, 1);
        BindBoardId(kIndex, 2999);
        c.run(e);
        EXPECT_EQ(KeptBufferCount(), before) << "buffers of ids the host left stay kept after "
                                             << c.freedBy;
        SamplingTerm(e);
        UnbindBoardId(kIndex);
    }
    e.reg.kind = 0;
    CntSim_Reset();
}

} // namespace
