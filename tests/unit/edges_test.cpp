// Per-bit edge reads over the edge record the board window keeps: the
// reset rule, and the export's argument checks.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "acquisition/acquisition.h"
#include "dio/edges.h"
#include "dio_test_board.h"

using namespace velkaron;

// Checks how a read of one input bit turns the board window's edge record into a value and a
// count. Events travel through the real window by a sent message, then ReadEdge compares the bit's
// count with the count the previous read saw: if they differ it returns the last value, otherwise
// 0. Both the count and the seen mark last between reads, so the order of the steps inside each
// test matters. The last test calls the exported function to pin which argument checks come before
// the board lookup.
extern "C" int32_t Velkaron_DioGetEdge(int16_t id, int16_t bit, int16_t reset, int16_t* value,
                                       int32_t* count) noexcept;

namespace {

class Edges : public dio_test::DioBoardTest {
protected:
    // One input edge notification through the board window, as the driver
    // sends it: bit in the low half of lparam, value in the high half.
    void Event(int bit, int16_t value, UINT message = 0x1300) {
        // The value goes through uint16_t first, so a negative one cannot spread its sign bits.
        // Bit 3 with value 7 packs to 0x00070003.
        const LPARAM l = static_cast<LPARAM>(static_cast<uint32_t>(bit) |
                                             static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16);
        // The window belongs to this thread, so the send returns after the procedure has run and a
        // following Read sees the event.
        SendMessageA(Window(), message, static_cast<WPARAM>(static_cast<uint16_t>(kId)), l);
    }
    void Read(int bit, bool reset, int16_t wantValue, int32_t wantCount) {
        int16_t value = -1;
        // No test expects -1, so an output that ReadEdge leaves unwritten fails the comparison.
        int32_t count = -1;
        ReadEdge(Entry(), bit, reset, &value, &count);
        EXPECT_EQ(value, wantValue);
        EXPECT_EQ(count, wantCount);
    }
};

TEST_F(Edges, ResetRuleFiveSteps) {
    ASSERT_EQ(DioSamplingInit(Entry(), 0, 0), Ok); // zeroes the counts, sets nothing up
    for (int16_t v : {1, 2, 3, 4, 7}) Event(3, v);
    { SCOPED_TRACE("1: five events"); Read(3, false, 7, 5); }
    { SCOPED_TRACE("2: nothing new"); Read(3, false, 0, 5); }
    { SCOPED_TRACE("3: reset, nothing new"); Read(3, true, 0, 5); }
    // A resetting read returns the old count, 5, and clears the stored one afterwards. The seen
    // mark stays at 5, which is why step 4 reports the value 7 again with a count of 0.
    EXPECT_EQ(Entry().edges.count[3].load(), 0);
    { SCOPED_TRACE("4: count 0 against seen 5"); Read(3, false, 7, 0); }
    Event(3, 9);
    { SCOPED_TRACE("5: one event"); Read(3, false, 9, 1); }
    // Other bits saw nothing.
    Read(2, false, 0, 0);
    Read(4, false, 0, 0);
}

// The comparison is of counts, not of events. The reset leaves count 0 and seen 5; five more
// events bring the count back to 5, so the read gives 0 although the value is now 8. A sixth event
// makes the counts differ.
TEST_F(Edges, ExactlyAsManyEventsAfterAResetLookUnchanged) {
    ASSERT_EQ(DioSamplingInit(Entry(), 0, 0), Ok);
    for (int i = 0; i < 5; ++i) Event(31, 6, 0x1340);
    Read(31, true, 6, 5);
    for (int i = 0; i < 5; ++i) Event(31, 8, 0x1340);
    Read(31, false, 0, 5);
    Event(31, 8, 0x1340);
    Read(31, false, 8, 6);
}

TEST_F(Edges, ExportChecksBitAndReferencesBeforeTheBoard) {
    constexpr int16_t kUnknown = 0x0EEE;
    ASSERT_EQ(DioSamplingInit(Entry(), 0, 0), Ok);
    struct Row { const char* name; int16_t id, bit; bool nullValue, nullCount; int32_t result; };
    const Row rows[] = {{"bit 31", kId, 31, false, false, Ok},
                        {"bit 32", kId, 32, false, false, ErrBadArgument},
                        {"bit -1", kId, -1, false, false, ErrBadArgument},
                        {"null value", kId, 0, true, false, ErrBadArgument},
                        {"null count, unknown board", kUnknown, 0, false, true, ErrBadArgument},
                        {"unknown board", kUnknown, 0, false, false, ErrNotRegistered}};
    for (const Row r : rows) {
        SCOPED_TRACE(r.name);
        int16_t value = 0x55;
        int32_t count = 0x55;
        EXPECT_EQ(Velkaron_DioGetEdge(r.id, r.bit, 0, r.nullValue ? nullptr : &value,
                                      r.nullCount ? nullptr : &count),
                  r.result);
        // A refused argument leaves both outputs at 0x55, while an unknown board still sets them
        // to 0.
        const bool written = r.result != ErrBadArgument;
        if (!r.nullValue) {
            EXPECT_EQ(value, written ? 0 : 0x55);
        }
        if (!r.nullCount) {
            EXPECT_EQ(count, written ? 0 : 0x55);
        }
    }
}

} // namespace
