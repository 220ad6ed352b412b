// The control functions both simulated drivers share act on the driver they
// are called through: each DLL keeps its own call log, forced results and
// buffer limit.
#include <gtest/gtest.h>

#include <vector>

#include "boardsim.h"
#include "kcnt.h"
#include "kdio.h"

namespace {

TEST(DriverState, EachDriverKeepsItsOwnLogForcedResultsAndBufferLimit) {
    CntSim_Reset();
    DioSim_Reset();
    constexpr int16_t kId = 9;
    std::vector<uint32_t> buffer(16);

    // Settings made through one driver leave the other one alone.
    CntSim_SetBufferLimit(8);
    CntSim_ForceResult(BSIM_DioDmTransferStart, 6161, 1);
    DioSim_ForceResult(BSIM_CntSamplingStart, 6262, 1);

    EXPECT_EQ(CntSamplingSetBuffer(kId, buffer.data(), 1, 16, 1), BSIM_ERR_BUFFER_LIMIT);
    EXPECT_EQ(CntSamplingSetBuffer(kId, buffer.data(), 1, 2, 1), 0);
    EXPECT_EQ(CntSamplingStart(kId), 0);
    EXPECT_EQ(CntSim_LogCount(), 3);
    EXPECT_EQ(DioSim_LogCount(), 0);

    EXPECT_EQ(DioDmSetBuffer(kId, 1, buffer.data(), 16, 1), 0);
    EXPECT_EQ(DioDmTransferStart(kId, 1), 0);
    EXPECT_EQ(DioSim_LogCount(), 2);
    EXPECT_EQ(CntSim_LogCount(), 3);

    BoardSimCall call{};
    ASSERT_EQ(DioSim_LogGet(0, &call), 0);
    EXPECT_EQ(call.op, BSIM_DioDmSetBuffer);
    ASSERT_EQ(CntSim_LogGet(0, &call), 0);
    EXPECT_EQ(call.op, BSIM_CntSamplingSetBuffer);

    // And a reset of one driver clears only its own.
    CntSim_Reset();
    EXPECT_EQ(CntSim_LogCount(), 0);
    EXPECT_EQ(DioSim_LogCount(), 2);
    DioSim_Reset();
}

} // namespace
