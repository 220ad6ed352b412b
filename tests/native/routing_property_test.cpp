// The routing table's direct lookup against the scan of the table, for every
// message number of the notification range and many random parameters.
#include <gtest/gtest.h>

#include <cstdint>

#include "events/routing_table.h"
#include "support/routing_scan.h"
#include "support/ring_model.h"

using model::Random;
using namespace velkaron;

namespace {

TEST(RoutingProperty, DirectLookupEqualsTheScanForRandomParameters) {
    Random rnd(0x5EED0201);
    long matched = 0;
    int mismatches = 0;
    for (uint32_t m = 0x1100; m <= 0x1360; ++m) {
        for (int i = 0; i < 3000; ++i) {
            uint32_t w = rnd.U32();
            uint32_t l = rnd.U32();
            // Half the cases put channel and cause near the table's values,
            // with random bits elsewhere, so the channel rows get hits too.
            if (i % 2 == 0) w = (rnd.Range(0, 9) << 16) | (w & 0xFFFF);
            if (i % 4 < 2) l = (l & 0xFFFF0000u) | rnd.Range(0, 5);
            const int scan = RouteRowScan(m, w, l);
            const int direct = RouteRow(m, w, l);
            if (scan >= 0) {
                ++matched;
                ASSERT_GE(RoutingTable[scan].queue, -1);
                ASSERT_LT(RoutingTable[scan].queue, kQueueCount);
            }
            if (direct != scan && ++mismatches <= 5)
                ADD_FAILURE() << std::hex << "m=0x" << m << " w=0x" << w << " l=0x" << l << std::dec
                              << " scan row " << scan << " direct row " << direct;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(matched, 50000);
}

} // namespace
