// The header's result-code names, which hosts print instead of numbers.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "velkaron.h"

namespace {

// Checks that the lookup from result code to text covers the listed codes and gives each a
// different name. Names are collected in a set while each is checked for the public prefix.
// Numbers outside the list must come back as "unknown", so a host can print any of the tested
// values without a special case.
TEST(ResultName, EveryCodeHasItsOwnNameAndOtherValuesNone) {
    const int32_t codes[] = {Velkaron_Ok,
                             Velkaron_ErrNotSetUp,
                             Velkaron_ErrPatternTooLarge,
                             Velkaron_ErrBadArgument,
                             Velkaron_ErrTableFull,
                             Velkaron_ErrNotRegistered,
                             Velkaron_ErrNoMemory,
                             Velkaron_ErrBusy,
                             Velkaron_ErrNotEnoughData,
                             Velkaron_ErrOverflowed,
                             Velkaron_ErrNoDriver,
                             Velkaron_ErrFramesOwed,
                             Velkaron_ErrFramesLost,
                             Velkaron_ErrWrongKind};
    std::set<std::string> names;
    for (int32_t code : codes) {
        const std::string name = Velkaron_ResultName(code);
        // A search from the end limited to position 0 matches just at the start, so this is a
        // prefix test.
        EXPECT_EQ(name.rfind("Velkaron_", 0), 0u) << code << " " << name;
        names.insert(name);
    }
    // The set merges equal names, so a shared name would make it smaller than the code list.
    EXPECT_EQ(names.size(), std::size(codes)) << "two codes share a name";
    EXPECT_STREQ(Velkaron_ResultName(Velkaron_ErrBusy), "Velkaron_ErrBusy");
    // A driver's own result, and the library's internal transfer results.
    for (int32_t other : {-1, 1, 30005, 30014, 40001, 40003})
        EXPECT_STREQ(Velkaron_ResultName(other), "unknown") << other;
}

} // namespace
