/*
 * Copies event queues and the counter driver's call log into values the tests can inspect without
 * draining the log.
 */
#include "board_io.h"

#include <gtest/gtest.h>

namespace e2e {

int32_t QueueTotal(int16_t id, int32_t queue) {
    // Stays -1 if the call writes nothing, as its return code is dropped.
    int32_t total = -1;
    Event ignored{};
    api().GetMsgCount(id, queue, &total, &ignored);
    return total;
}

std::vector<Event> TakeEvents(int16_t id, int32_t queue, uint32_t most) {
    std::vector<Event> events(most);
    int32_t taken = 0;
    EXPECT_EQ(api().GetMsg(id, queue, most, &taken, events.data()), 0) << "queue " << queue;
    // Drops unused slots: 2 taken of 256 leaves 2, and 0 leaves none.
    events.resize(static_cast<size_t>(taken));
    return events;
}

std::vector<BoardSimCall> CounterCalls() {
    std::vector<BoardSimCall> calls;
    const int32_t n = CntSim_LogCount();
    for (int32_t i = 0; i < n; ++i) {
        BoardSimCall c{};
        // An entry that can't be read is skipped, so fewer than n may return.
        if (CntSim_LogGet(i, &c) == 0) {
            calls.push_back(c);
        }
    }
    return calls;
}

std::vector<BoardSimCall> CounterCalls(int32_t op, int16_t id) {
    std::vector<BoardSimCall> calls;
    for (const BoardSimCall& c : CounterCalls()) {
        if (c.op == op && c.id == id) {
            calls.push_back(c);
        }
    }
    return calls;
}

} // namespace e2e
