// Errors of the C++ API: the error category, the names of the codes, and the
// codes that real failures carry, the drivers' own results included.
#include "cpp_test_support.h"

#include <string>

using namespace cpp_test;
using velkaron::errc;

namespace {

TEST(Errors, EveryLibraryCodeHasItsNameAndADriverResultKeepsItsValue) {
    struct Row { errc code; int32_t value; const char* name; };
    for (const Row r : {Row{errc::not_set_up, 20001, "Velkaron_ErrNotSetUp"},
                        Row{errc::pattern_too_large, 21100, "Velkaron_ErrPatternTooLarge"},
                        Row{errc::bad_argument, 30001, "Velkaron_ErrBadArgument"},
                        Row{errc::table_full, 30002, "Velkaron_ErrTableFull"},
                        Row{errc::not_registered, 30003, "Velkaron_ErrNotRegistered"},
                        Row{errc::no_memory, 30004, "Velkaron_ErrNoMemory"},
                        Row{errc::busy, 30006, "Velkaron_ErrBusy"},
                        Row{errc::not_enough_data, 30007, "Velkaron_ErrNotEnoughData"},
                        Row{errc::overflowed, 30009, "Velkaron_ErrOverflowed"},
                        Row{errc::no_driver, 30010, "Velkaron_ErrNoDriver"},
                        Row{errc::frames_owed, 30011, "Velkaron_ErrFramesOwed"},
                        Row{errc::frames_lost, 30012, "Velkaron_ErrFramesLost"},
                        Row{errc::wrong_kind, 30013, "Velkaron_ErrWrongKind"}}) {
        SCOPED_TRACE(r.name);
        const std::error_code ec = r.code; // implicit: errc is an error code enum
        EXPECT_EQ(ec.value(), r.value);
        EXPECT_STREQ(ec.category().name(), "velkaron");
        EXPECT_EQ(ec.message().rfind(std::string(r.name) + " (" + std::to_string(r.value) + "): ", 0), 0u)
            << ec.message();
        EXPECT_STREQ(velkaron::result_name(r.value), r.name);
        EXPECT_TRUE(velkaron::is_library_result(r.value));
    }
    const std::error_code driver(7003, velkaron::category());
    EXPECT_EQ(driver.message(), "driver result 7003");
    EXPECT_STREQ(velkaron::result_name(-3), "driver result");
    EXPECT_FALSE(velkaron::is_library_result(7003));
    EXPECT_FALSE(velkaron::is_library_result(0));
    // Every code the C header names is one of the library's here too, so a
    // code added there cannot be taken for a driver's result.
    for (int32_t v = 1; v < 70000; ++v) {
        const bool named = std::string(Velkaron_ResultName(v)) != "unknown";
        EXPECT_EQ(velkaron::is_library_result(v), named) << v << " " << Velkaron_ResultName(v);
        if (named) {
            EXPECT_EQ(std::error_code(v, velkaron::category()).message().rfind("driver result", 0), std::string::npos)
                << v;
        }
    }
}

TEST(Errors, FailedCallsThrowTheirCodeNamedByTheCall) {
    CntSim_Reset();
    velkaron::CounterBoard board(0x0331);
    try {
        velkaron::CounterBoard twice(0x0331);
        ADD_FAILURE() << "registered twice";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), errc::busy);
        EXPECT_EQ(e.code().category(), velkaron::category());
        EXPECT_NE(std::string(e.what()).find("Velkaron_Init"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Velkaron_ErrBusy"), std::string::npos) << e.what();
    }

    // The driver's own result comes back unchanged, in the same category.
    auto acq = board.sampling(1, 16, velkaron::overwrite);
    CntSim_ForceResult(BSIM_CntSamplingStart, 5151, 0);
    try {
        acq.start();
        ADD_FAILURE() << "a refused start succeeded";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), 5151);
        EXPECT_EQ(e.code().category(), velkaron::category());
        EXPECT_NE(std::string(e.what()).find("driver result 5151"), std::string::npos) << e.what();
    }
    acq.start(); // the forced result was for one call only

    // A buffer refused at every size: the driver's result of the last attempt.
    CntSim_SetBufferLimit(1);
    velkaron::CounterBoard other(0x0332);
    try {
        auto refused = other.sampling(1, 16, velkaron::overwrite);
        ADD_FAILURE() << "set up without a buffer";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), BSIM_ERR_BUFFER_LIMIT);
    }
    CntSim_SetBufferLimit(0);
    EXPECT_THROW((void)other.sampling(0, 16, velkaron::overwrite), std::system_error);
    CntSim_Reset();
}

} // namespace
