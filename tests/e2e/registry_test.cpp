// Registration, release, window handles and the event queue exports,
// through the DLL as a host calls them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "velkaron_api.h"

using e2e::api;
using e2e::Event;

namespace {

// Hex escapes keep the expected bytes independent of the source file's encoding. The board's
// suffix follows them in the window title.
const char kTitle[] =
    "\x83\x4A\x83\x45\x83\x93\x83\x5E\x93\xFC\x97\xCD\x83\x7B\x81\x5B\x83\x68\x49\x2F\x46";

// The buffer starts zeroed, so a failed call yields an empty string and the comparison fails
// cleanly.
std::string ClassOf(HWND window) {
    char name[300] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

} // namespace

// Each case registers a board, inspects its window and window class, and releases it again. That
// release is what lets id 12 be used by both kinds in turn.
TEST(Registry, BothKindsRegisterWithHiddenWindowsNamedByTheId) {
    struct Case {
        bool dio;
        int16_t id;
        // The id as a signed decimal number, so 0x7FFF gives _32767 and -2 gives _-2.
        const char* suffix;
    };
    for (const Case& c : {Case{false, 12, "_12"}, Case{true, 12, "_12"}, Case{false, -2, "_-2"},
                          Case{true, 0x7FFF, "_32767"}, Case{false, -32768, "_-32768"}}) {
        SCOPED_TRACE(c.id);
        // A nonzero start value shows that registration really writes the out-value.
        int32_t out = 0x5555;
        const auto reg = c.dio ? api().DioInit : api().Init;
        ASSERT_EQ(reg(c.id, &out, 4, 2, 3), 0);
        HWND window = nullptr;
        ASSERT_EQ(api().GetWinHandle(c.id, &window), 0);
        ASSERT_TRUE(IsWindow(window));
        // The out-value is a 32-bit integer and cannot hold a 64-bit pointer, so the full handle
        // is taken from GetWinHandle and cut down for the comparison.
        EXPECT_EQ(out, static_cast<int32_t>(reinterpret_cast<uintptr_t>(window)))
            << "the out-value is the handle's low 32 bits";
        EXPECT_EQ(ClassOf(window), std::string("K_CntBoardIF") + c.suffix);
        EXPECT_FALSE(IsWindowVisible(window));
        const LONG style = GetWindowLongA(window, GWL_STYLE);
        // The style constant combines several bits. Comparing the masked value with the whole
        // constant requires all of them, where a plain nonzero test would accept one.
        EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
        // Windows delivers a window's messages to the thread that created it, so the registering
        // thread is the one that has to pump.
        EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());

        WNDCLASSA wc = {};
        // The class belongs to the DLL's module; a lookup with the test program's own module would
        // not find it.
        ASSERT_TRUE(GetClassInfoA(api().module, (std::string("K_CntBoardIF") + c.suffix).c_str(), &wc));
        EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
        EXPECT_EQ(wc.hbrBackground, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // System icons and cursors are shared, so loading them again gives the same handle and
        // equality is a valid check.
        EXPECT_EQ(wc.hIcon, LoadIconA(nullptr, IDI_APPLICATION));
        EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));

        char title[300] = {};
        GetWindowTextA(window, title, sizeof title);
        EXPECT_EQ(std::string(title), std::string(kTitle) + c.suffix);

        EXPECT_EQ(api().Term(c.id), 0);
        // Uses the handle obtained before the release, so it has to come before the next call,
        // which receives the same variable as its output.
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(api().GetWinHandle(c.id, &window), Velkaron_ErrNotRegistered);
    }
}

TEST(Registry, RefusalsLeaveTheOutValueZero) {
    int32_t out = 0;
    // A missing out pointer is refused without taking the id: 40 can still be registered right
    // after.
    EXPECT_EQ(api().Init(40, nullptr, 1, 1, 1), Velkaron_ErrBadArgument);
    EXPECT_EQ(api().DioInit(40, nullptr, 1, 1, 1), Velkaron_ErrBadArgument);
    ASSERT_EQ(api().Init(40, &out, 1, 1, 1), 0);
    // Both kinds share one set of ids, so a counter board on 40 blocks a digital I/O board as
    // well. Each refusal turns the 77 into 0.
    for (auto reg : {api().Init, api().DioInit}) {
        out = 77;
        EXPECT_EQ(reg(40, &out, 1, 1, 1), Velkaron_ErrBusy);
        EXPECT_EQ(out, 0);
    }
    out = 77;
    // The search for an existing id matches a free entry here, so -1 looks taken as long as the
    // table has room.
    EXPECT_EQ(api().Init(-1, &out, 1, 1, 1), Velkaron_ErrBusy) << "-1 marks free entries";
    EXPECT_EQ(out, 0);
    EXPECT_EQ(api().GetWinHandle(40, nullptr), Velkaron_ErrBadArgument);
    EXPECT_EQ(api().Term(40), 0);
}

TEST(Registry, FullTableThenReleaseAll) {
    std::vector<int16_t> ids;
    int32_t out = 0;
    // Fills all 256 entries with ids 1000 to 1255, alternating the two kinds to show that they use
    // the same table.
    for (int i = 0; i < 256; ++i) {
        const int16_t id = static_cast<int16_t>(1000 + i);
        const int32_t rc = (i % 2 ? api().DioInit : api().Init)(id, &out, 0, 0, 0);
        ASSERT_EQ(rc, 0) << i;
        ids.push_back(id);
    }
    out = 5;
    EXPECT_EQ(api().Init(2000, &out, 0, 0, 0), Velkaron_ErrTableFull);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(api().DioInit(-1, &out, 0, 0, 0), Velkaron_ErrTableFull) << "no entry is free, so -1 is new";
    HWND w = nullptr;
    // With no free entry left, -1 matches nothing. Releasing it answers 0 like any unknown id and
    // must leave the real entries alone, which the lookup of 1255 (1000 + 255) confirms for the
    // last one.
    EXPECT_EQ(api().GetWinHandle(-1, &w), Velkaron_ErrNotRegistered);
    EXPECT_EQ(api().Term(-1), 0);
    EXPECT_EQ(api().GetWinHandle(1255, &w), 0) << "the last entry is still found";
    for (int16_t id : ids) EXPECT_EQ(api().Term(id), 0);
    EXPECT_EQ(api().Term(1000), 0) << "a second release answers 0";
}

TEST(Registry, RegisterAgainGetsTheNewCapacities) {
    int32_t out = 0;
    ASSERT_EQ(api().Init(50, &out, 1, 1, 1), 0);
    ASSERT_EQ(api().Term(50), 0);
    // The id comes back as the other kind and with other capacities, so neither may be carried
    // over from the first registration.
    ASSERT_EQ(api().DioInit(50, &out, 3, 0, 2), 0) << "the class from before serves again";
    HWND window = nullptr;
    ASSERT_EQ(api().GetWinHandle(50, &window), 0);
    EXPECT_EQ(ClassOf(window), "K_CntBoardIF_50");

    // Queue 63 has capacity 0 now: it exists and stays empty.
    int32_t total = -1;
    // The recognisable values show that an empty queue leaves the caller's record untouched:
    // message is still 1 after the call.
    Event rec{1, 2, 3};
    EXPECT_EQ(api().GetMsgCount(50, 63, &total, &rec), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(rec.message, 1u);
    // SendMessage returns after the window procedure has run, so no pumping is needed before the
    // count is read. The event is accepted with 0 but not kept.
    EXPECT_EQ(SendMessageA(window, 0x1360, 50, 9), 0);
    EXPECT_EQ(api().GetMsgCount(50, 63, &total, &rec), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(api().MsgReset(50, 63), 0);
    EXPECT_EQ(api().Term(50), 0);
}

TEST(EventExports, ArgumentAndBoardChecksInOrder) {
    int32_t out = 0;
    ASSERT_EQ(api().Init(60, &out, 2, 2, 2), 0);
    int32_t total = 0;
    int32_t taken = 0;
    Event rec[2] = {};
    EXPECT_EQ(api().GetMsgCount(60, 0, nullptr, rec), Velkaron_ErrBadArgument);
    EXPECT_EQ(api().GetMsgCount(60, 0, &total, nullptr), Velkaron_ErrBadArgument);
    EXPECT_EQ(api().GetMsg(60, 0, 2, nullptr, rec), Velkaron_ErrBadArgument);
    EXPECT_EQ(api().GetMsg(60, 0, 2, &taken, nullptr), Velkaron_ErrBadArgument);
    // Queue numbers run from 0 to 63, so these are the nearest values outside on either side. The
    // outputs change from 9 to 0 although the call is refused.
    for (int32_t queue : {64, -1}) {
        total = taken = 9;
        EXPECT_EQ(api().GetMsgCount(60, queue, &total, rec), Velkaron_ErrBadArgument);
        EXPECT_EQ(total, 0);
        EXPECT_EQ(api().GetMsg(60, queue, 2, &taken, rec), Velkaron_ErrBadArgument);
        EXPECT_EQ(taken, 0);
        EXPECT_EQ(api().MsgReset(60, queue), Velkaron_ErrBadArgument);
    }
    // An unknown board is reported before a bad queue number.
    total = taken = 9;
    EXPECT_EQ(api().GetMsgCount(61, 64, &total, rec), Velkaron_ErrNotRegistered);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(api().GetMsg(61, 64, 2, &taken, rec), Velkaron_ErrNotRegistered);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(api().MsgReset(61, 64), Velkaron_ErrNotRegistered);
    // Asking for no events is not an error; it succeeds and reports none taken.
    EXPECT_EQ(api().GetMsg(60, 0, 0, &taken, rec), 0);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(api().Term(60), 0);
}

TEST(CallFrame, EveryExportResolvesByItsExactName) {
    // The position in this list is the ordinal, starting at 1. Hosts may link by either, so a new
    // export must not shift the existing ones. The six names beginning with a question mark are
    // decorated C++ names and have to match to the character.
    const char* const names[] = {
        "?Velkaron_CntNotifyCarryBorrow@@YAJF@Z", "?Velkaron_CntNotifyCountUp@@YAJFFFF@Z",
        "?Velkaron_CntNotifyCounterError@@YAJF@Z", "?Velkaron_CntNotifySamplingCount@@YAJFJ@Z",
        "?Velkaron_CntNotifySamplingStop@@YAJF@Z", "?Velkaron_CntNotifyTimer@@YAJFF@Z",
        "Velkaron_CntGetSamplingCount", "Velkaron_CntGetSamplingStatus",
        "Velkaron_CntGetSamplingWritePointer", "Velkaron_CntSamplingStart",
        "Velkaron_CntSamplingStop", "Velkaron_DioDmGeneratingInit", "Velkaron_DioDmSamplingInit",
        "Velkaron_DioDmSetStopTrigger", "Velkaron_DioDmTerm", "Velkaron_DioDmTransferStart",
        "Velkaron_DioDmTransferStop", "Velkaron_DioGetEdge", "Velkaron_DioGetFifoStatus",
        "Velkaron_DioGetSampOrGenCount", "Velkaron_DioGetSamplingData", "Velkaron_DioInit",
        "Velkaron_GetFifoStatus", "Velkaron_GetMsg", "Velkaron_GetMsgCount",
        "Velkaron_GetSamplingCount", "Velkaron_GetSamplingData", "Velkaron_GetWinHandle",
        "Velkaron_Init", "Velkaron_MsgReset", "Velkaron_SamplingInit", "Velkaron_SamplingTerm",
        "Velkaron_Term"};
    for (int ordinal = 1; ordinal <= 33; ++ordinal) {
        const char* name = names[ordinal - 1];
        const FARPROC byName = e2e::Export(name);
        EXPECT_NE(byName, nullptr) << name;
        // GetProcAddress takes an ordinal in place of the name pointer when the upper bits are
        // zero, hence the cast through uintptr_t.
        const FARPROC byOrdinal =
            GetProcAddress(api().module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal)));
        EXPECT_EQ(byName, byOrdinal) << name << " is not ordinal " << ordinal;
    }
    // Ordinals 23 and 19 lead to the same address, so a change to one name's behaviour reaches
    // callers of the other.
    EXPECT_EQ(e2e::Export("Velkaron_GetFifoStatus"), e2e::Export("Velkaron_DioGetFifoStatus"))
        << "the two ring-state names are one entry point";
}

// Three answers are in use: the release treats an unknown id as done and gives 0, the counter
// subscriptions call it a bad argument, and the rest report it as not registered.
TEST(CallFrame, AnUnregisteredIdGetsTheSameAnswerFromEveryExport) {
    const int16_t id = 0x5A5A; // never registered by any test
    const auto& a = api();
    int32_t i1 = 0, i2 = 0, i3 = 0;
    uint32_t u1 = 5, u2 = 0, u3 = 0;
    int16_t s1 = 0;
    int32_t values[4] = {};
    Event rec[1] = {};
    HWND window = nullptr;
    const int32_t pattern[2] = {1, 2};

    struct Case {
        const char* what;
        int32_t got;
        int32_t want;
    };
    // The calls run while this table is being built, in the order of the rows. Where a count is
    // both input and output, the comma expression sets u1 to 1 first, so the row does not depend
    // on what an earlier call left there. The two registering calls and the three counter
    // pass-throughs are not in the list: the former would create the board, the latter do not look
    // one up.
    const Case cases[] = {
        {"Term", a.Term(id), 0},
        {"GetWinHandle", a.GetWinHandle(id, &window), Velkaron_ErrNotRegistered},
        {"MsgReset", a.MsgReset(id, 0), Velkaron_ErrNotRegistered},
        {"GetMsgCount", a.GetMsgCount(id, 0, &i1, rec), Velkaron_ErrNotRegistered},
        {"GetMsg", a.GetMsg(id, 0, 1, &i1, rec), Velkaron_ErrNotRegistered},
        {"CntNotifyCarryBorrow", a.CntNotifyCarryBorrow(id), Velkaron_ErrBadArgument},
        {"CntNotifyCountUp", a.CntNotifyCountUp(id, 0, 0, 1), Velkaron_ErrBadArgument},
        {"CntNotifyCounterError", a.CntNotifyCounterError(id), Velkaron_ErrBadArgument},
        {"CntNotifySamplingCount", a.CntNotifySamplingCount(id, 10), Velkaron_ErrBadArgument},
        {"CntNotifySamplingStop", a.CntNotifySamplingStop(id), Velkaron_ErrBadArgument},
        {"CntNotifyTimer", a.CntNotifyTimer(id, 10), Velkaron_ErrBadArgument},
        {"SamplingInit", a.SamplingInit(id, 1, 100, 0), Velkaron_ErrNotRegistered},
        {"SamplingTerm", a.SamplingTerm(id), Velkaron_ErrNotRegistered},
        {"CntSamplingStart", a.CntSamplingStart(id), Velkaron_ErrNotRegistered},
        {"CntSamplingStop", a.CntSamplingStop(id), Velkaron_ErrNotRegistered},
        {"GetSamplingCount", a.GetSamplingCount(id, &i1, &i2, &i3), Velkaron_ErrNotRegistered},
        {"GetFifoStatus", a.GetFifoStatus(id, &i1), Velkaron_ErrNotRegistered},
        {"DioGetFifoStatus", a.DioGetFifoStatus(id, &i1), Velkaron_ErrNotRegistered},
        {"GetSamplingData", (u1 = 1, a.GetSamplingData(id, &u1, values, 0)), Velkaron_ErrNotRegistered},
        {"DioGetSamplingData", (u1 = 1, a.DioGetSamplingData(id, &u1, values, 0)), Velkaron_ErrNotRegistered},
        {"DioDmSamplingInit", a.DioDmSamplingInit(id, 100, 0), Velkaron_ErrNotRegistered},
        {"DioDmTerm", a.DioDmTerm(id, 3), Velkaron_ErrNotRegistered},
        {"DioDmTransferStart", a.DioDmTransferStart(id, 1), Velkaron_ErrNotRegistered},
        {"DioDmTransferStop", a.DioDmTransferStop(id, 1), Velkaron_ErrNotRegistered},
        {"DioDmSetStopTrigger", a.DioDmSetStopTrigger(id, 2, 4), Velkaron_ErrNotRegistered},
        {"DioDmGeneratingInit", a.DioDmGeneratingInit(id, pattern, 2, 2, 1), Velkaron_ErrNotRegistered},
        {"DioGetSampOrGenCount", a.DioGetSampOrGenCount(id, 1, &u2, &i1, &u3, &i2), Velkaron_ErrNotRegistered},
        {"DioGetEdge", a.DioGetEdge(id, 0, 0, &s1, &i1), Velkaron_ErrNotRegistered},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names every export that answers
    // differently.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}
