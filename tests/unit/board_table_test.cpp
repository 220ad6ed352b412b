// Board table internals: the lookup and the entries registration takes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "frame/board_table.h"
#include "board/registration.h"
#include "frame/module.h"
#include "support/release_board.h"
#include "queues/event_queue.h"

using namespace velkaron;

namespace {
// Registers boards through RegisterBoard, then reads g_boards directly to check what registration
// and release leave in an entry. The helper gives queue 57 a capacity of 3 and queue 56 a capacity
// of 5, and the remaining queues get cap. The table is shared by the whole process, so each test
// releases the ids it registered, or their entries would stay occupied for the tests after it.
// Windows belong to the thread that registered them, which the last test depends on.
int32_t Register(int16_t id, uint32_t cap = 2) {
    int32_t window = 0;
    return RegisterBoard(id, KindCounter, &window, cap, 57, 3, 56, 5);
}
} // namespace

TEST(BoardTable, LookupNeverMatchesFreeEntriesAndComparesAll16Bits) {
    EXPECT_EQ(FindBoard(-1), -1);
    ASSERT_EQ(Register(-2), Ok);
    const int index = FindBoard(-2);
    ASSERT_GE(index, 0);
    EXPECT_EQ(g_boards[index].reg.id.load(), -2);
    EXPECT_EQ(FindBoard(-1), -1) << "a free entry holds -1 but is never found";
    EXPECT_EQ(FindBoard(0x7FFE), -1) << "-2 and 0x7FFE differ only in bit 15";
    ReleaseBoard(-2);
    EXPECT_EQ(FindBoard(-2), -1);
}

TEST(BoardTable, RegistrationTakesTheFirstFreeEntry) {
    ASSERT_EQ(Register(100), Ok);
    ASSERT_EQ(Register(101), Ok);
    const int first = FindBoard(100);
    const int second = FindBoard(101);
    EXPECT_LT(first, second);
    // Board 101 stays registered, so this opens a gap below it. A search from the low end reaches
    // that gap before the unused entries further up.
    ReleaseBoard(100);
    ASSERT_EQ(Register(102), Ok);
    EXPECT_EQ(FindBoard(102), first) << "a released entry is the first free one again";
    ReleaseBoard(101);
    ReleaseBoard(102);
}

TEST(BoardTable, RegistrationFillsNamesWindowAndQueues) {
    // -32768 is the smallest int16_t and, at six characters, the longest id text, so both names
    // are built at their full length.
    ASSERT_EQ(Register(-32768, 2), Ok);
    const BoardEntry& e = g_boards[FindBoard(-32768)];
    EXPECT_STREQ(e.reg.className, "K_CntBoardIF_-32768");
    const char title[] =
        "\x83\x4A\x83\x45\x83\x93\x83\x5E\x93\xFC\x97\xCD\x83\x7B\x81\x5B\x83\x68\x49\x2F\x46_-32768";
    // 21 escaped bytes plus the 7 of _-32768 make 28.
    EXPECT_EQ(std::strlen(e.reg.windowTitle), 28u);
    EXPECT_STREQ(e.reg.windowTitle, title);
    EXPECT_EQ(e.reg.kind, KindCounter);
    EXPECT_TRUE(IsWindow(static_cast<HWND>(e.reg.window)));
    for (int q = 0; q < kQueueCount; ++q) {
        ASSERT_NE(e.reg.queues[q], nullptr) << q;
        const uint32_t want = q == 57 ? 3u : q == 56 ? 5u : 2u;
        EXPECT_EQ(e.reg.queues[q]->capacity, want) << q;
        EXPECT_NE(e.reg.queues[q]->slots, nullptr) << q;
    }
    // Handle and index are saved first because release clears the entry and the id no longer finds
    // it.
    const HWND window = static_cast<HWND>(e.reg.window);
    const int index = FindBoard(-32768);
    ReleaseBoard(-32768);
    EXPECT_FALSE(IsWindow(window));
    const BoardEntry& freed = g_boards[index];
    EXPECT_EQ(freed.reg.id.load(), kFreeId);
    EXPECT_EQ(freed.reg.window, nullptr);
    EXPECT_EQ(freed.reg.className[0], 0);
    EXPECT_EQ(freed.reg.windowTitle[0], 0);
    for (int q = 0; q < kQueueCount; ++q) EXPECT_EQ(freed.reg.queues[q], nullptr);
}

TEST(BoardTable, UnobtainableQueueStorageIsRefusedAndUndone) {
    // 2^32 - 1 slots of 16 bytes each: 64 GiB, more than this allocator gives.
    int32_t window = 1234;
    const int32_t rc =
        RegisterBoard(300, KindDio, &window, 1, 63, 0xFFFFFFFFu, 60, 0xFFFFFFFFu);
    EXPECT_EQ(rc, ErrNoMemory);
    // The starting value 1234 shows that a failed registration overwrites the caller's handle with
    // 0.
    EXPECT_EQ(window, 0);
    EXPECT_EQ(FindBoard(300), -1);
    // Nothing was left behind: the same id registers normally afterwards.
    EXPECT_EQ(Register(300), Ok);
    ReleaseBoard(300);
}

TEST(BoardTable, IdRegisteredAgainWhileItsOldWindowAwaitsClosing) {
    // A release on another thread leaves the window for this thread to
    // close; the id registers again before it does, and closing the old
    // window then leaves the class the new one uses.
    const HINSTANCE instance = static_cast<HINSTANCE>(g_moduleInstance);
    const char name[] = "K_CntBoardIF_400";
    WNDCLASSA wc;
    ASSERT_EQ(Register(400), Ok);
    const HWND old = static_cast<HWND>(g_boards[FindBoard(400)].reg.window);
    // The join ends the release before the checks below, so they see its final state.
    std::thread([] { ReleaseBoard(400); }).join();
    EXPECT_EQ(FindBoard(400), -1);
    EXPECT_TRUE(IsWindow(old)) << "only its own thread can destroy it";

    ASSERT_EQ(Register(400), Ok);
    const HWND fresh = static_cast<HWND>(g_boards[FindBoard(400)].reg.window);
    EXPECT_NE(fresh, old);
    // A null window argument fetches messages for all windows of this thread, so the close waiting
    // for the old one is dispatched here.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_FALSE(IsWindow(old)) << "the posted close was not acted on";
    EXPECT_TRUE(IsWindow(fresh));
    EXPECT_TRUE(GetClassInfoA(instance, name, &wc)) << "class given back under the new window";

    ReleaseBoard(400);
    EXPECT_FALSE(IsWindow(fresh));
    EXPECT_FALSE(GetClassInfoA(instance, name, &wc)) << "class left after the last window";
}
