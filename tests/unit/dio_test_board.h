// A digital I/O board registered on the test thread, with the simulated
// driver reset and its call log cleared; released again afterwards.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "boardsim.h"
#include "frame/board_table.h"
#include "acquisition/acquisition.h"
#include "board/registration.h"
#include "support/release_board.h"
#include "acquisition/dio_term.h"
#include "queues/event_queue.h"

namespace dio_test {

class DioBoardTest : public ::testing::Test {
protected:
    static constexpr int16_t kId = 0x0061;

    void SetUp() override {
        DioSim_Reset();
        int32_t window = 0;
        ASSERT_EQ(velkaron::RegisterBoard(kId, velkaron::KindDio, &window, 8, 63, 8, 60, 8),
                  velkaron::Ok);
        index_ = velkaron::FindBoard(kId);
        ASSERT_GE(index_, 0);
        DioSim_LogClear();
    }
    void TearDown() override {
        velkaron::ReleaseBoard(kId);
        DioSim_Reset();
    }

    velkaron::BoardEntry& Entry() { return velkaron::g_boards[index_]; }
    HWND Window() { return static_cast<HWND>(Entry().reg.window); }

    // The driver calls logged since the last clear, without the position
    // reads a running poller makes.
    static std::vector<BoardSimCall> Calls() {
        std::vector<BoardSimCall> calls;
        const int32_t n = DioSim_LogCount();
        for (int32_t i = 0; i < n; ++i) {
            BoardSimCall c{};
            if (DioSim_LogGet(i, &c) == 0 && c.op != BSIM_DioDmGetWritePointer) calls.push_back(c);
        }
        return calls;
    }
    static std::vector<int32_t> Ops() {
        std::vector<int32_t> ops;
        for (const auto& c : Calls()) ops.push_back(c.op);
        return ops;
    }
    uint32_t QueueFill(int queue) { return Entry().reg.queues[queue]->fill; }

    int index_ = -1;
};

} // namespace dio_test
