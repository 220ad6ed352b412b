// The orders the C++ API makes right by construction: what a destructor
// ends and in which order, what outlives what, which thread may release a
// board, and which misuses do not compile.
#include "cpp_test_support.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

using namespace cpp_test;
using velkaron::Policy;

namespace {

constexpr int16_t kIn = 1;
constexpr int16_t kOut = 2;

// ---- compile-time guarantees ----------------------------------------------

template <typename, typename = void>
struct CanSetUpSampling : std::false_type {};
template <typename B>
struct CanSetUpSampling<
    B, std::void_t<decltype(std::declval<B>().sampling(int16_t{1}, 1u, velkaron::overwrite))>>
    : std::true_type {};
template <typename, typename = void>
struct CanSetUpInput : std::false_type {};
template <typename B>
struct CanSetUpInput<B, std::void_t<decltype(std::declval<B>().input(1u, velkaron::overwrite))>>
    : std::true_type {};
template <typename, typename = void>
struct CanSetUpOutput : std::false_type {};
template <typename B>
struct CanSetUpOutput<B, std::void_t<decltype(std::declval<B>().output(std::vector<int32_t>{}, 1u, 1u))>>
    : std::true_type {};

// Only a named board sets up: a temporary board would be released before the
// acquisition that refers to it.
static_assert(CanSetUpSampling<velkaron::CounterBoard&>::value, "a named board sets up sampling");
static_assert(!CanSetUpSampling<velkaron::CounterBoard&&>::value, "a temporary board cannot");
static_assert(CanSetUpInput<velkaron::DioBoard&>::value && !CanSetUpInput<velkaron::DioBoard&&>::value,
              "input from a named board only");
static_assert(CanSetUpOutput<velkaron::DioBoard&>::value && !CanSetUpOutput<velkaron::DioBoard&&>::value,
              "output from a named board only");
// One owner each: boards neither copy nor move (what they set up refers to
// them); acquisitions, inputs and outputs move but never copy.
static_assert(!std::is_copy_constructible<velkaron::CounterBoard>::value &&
                  !std::is_move_constructible<velkaron::CounterBoard>::value,
              "a board stays where it was registered");
static_assert(!std::is_copy_constructible<velkaron::Acquisition<Policy::Overwrite>>::value &&
                  std::is_nothrow_move_constructible<velkaron::Acquisition<Policy::Overwrite>>::value,
              "an acquisition is move-only");
static_assert(!std::is_copy_constructible<velkaron::DioOutput>::value &&
                  std::is_nothrow_move_constructible<velkaron::DioOutput>::value,
              "an output is move-only");
// A move assignment ends the object assigned to, which never throws.
static_assert(std::is_nothrow_move_assignable<velkaron::Acquisition<Policy::Overwrite>>::value &&
                  std::is_nothrow_move_assignable<velkaron::DioInput<Policy::StopWhenFull>>::value &&
                  std::is_nothrow_move_assignable<velkaron::DioOutput>::value &&
                  !std::is_copy_assignable<velkaron::Acquisition<Policy::Overwrite>>::value &&
                  !std::is_copy_assignable<velkaron::DioOutput>::value,
              "acquisitions, inputs and outputs are move-assignable, not copy-assignable");

// ---- destructors ----------------------------------------------------------

class Ordering : public ::testing::Test {
protected:
    void SetUp() override {
        CntSim_Reset();
        DioSim_Reset();
        Assertions().clear();
    }
    void TearDown() override {
        CntSim_Reset();
        DioSim_Reset();
    }
};

TEST_F(Ordering, AnAcquisitionDestroyedWhileRunningStopsTheDriverAndTearsDown) {
    velkaron::CounterBoard board(0x0321);
    {
        auto acq = board.sampling(2, 100, velkaron::stop_when_full);
        acq.start();
        ASSERT_EQ(CntSim_Advance(board.id(), 5), 5u);
        ASSERT_EQ(CntSim_IsSampling(board.id()), 1);
        CntSim_LogClear();
        // A move hands the acquisition on: only the last owner ends it.
        auto moved = std::move(acq);
        EXPECT_TRUE(velkaron::pump_until([&] { return moved.counts().total == 5; }, 5s));
        EXPECT_EQ(CntSim_IsSampling(board.id()), 1);
    }
    EXPECT_EQ(CntSim_IsSampling(board.id()), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, board.id()), 1);
    // Torn down: the board takes a new set-up rather than answering busy.
    auto again = board.sampling(1, 10, velkaron::overwrite);
    EXPECT_EQ(again.counts().total, 0u);
}

TEST_F(Ordering, ABoardReleasedBeforeItsAcquisitionEndsItFirst) {
    std::optional<velkaron::Acquisition<Policy::StopWhenFull>> acq;
    const int16_t id = 0x0322;
    {
        velkaron::CounterBoard board(id);
        acq.emplace(board.sampling(1, 100, velkaron::stop_when_full));
        acq->start();
        ASSERT_EQ(CntSim_Advance(id, 3), 3u);
        CntSim_LogClear();
    }
    EXPECT_EQ(CntSim_IsSampling(id), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, id), 1);
    // The acquisition outlived its board: it refuses every call and ends
    // nothing a second time.
    std::vector<int32_t> buffer(4);
    try {
        (void)acq->read_oldest(buffer);
        ADD_FAILURE() << "a read without a board succeeded";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), velkaron::errc::not_registered);
    }
    EXPECT_THROW(acq->start(), std::system_error);

    // Above all it leaves alone a new registration of the same id.
    velkaron::CounterBoard again(id);
    auto fresh = again.sampling(1, 100, velkaron::stop_when_full);
    fresh.start();
    acq.reset();
    EXPECT_EQ(CntSim_IsSampling(id), 1) << "the old acquisition stopped the new one";
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, id), 1);
    ASSERT_EQ(CntSim_Advance(id, 4), 4u);
    EXPECT_TRUE(velkaron::pump_until([&] { return fresh.counts().total == 4; }, 5s));
    EXPECT_TRUE(Assertions().empty());
}

TEST_F(Ordering, AnOutputPatternOutlivesTheOutputTheDriverStillRuns) {
    const int16_t id = 0x0323;
    {
        velkaron::DioBoard board(id);
        auto input = board.input(1024, velkaron::stop_when_full);
        std::optional<velkaron::DioOutput> out;
        {
            std::vector<int32_t> caller = {11, 22, 33, 44};
            out.emplace(board.output(caller, 4, 0)); // no set number: the driver reads the pattern itself
        } // the caller's vector is gone; the output owns its own storage
        const int32_t* storage = out->pattern().data();
        void* buffer = nullptr;
        uint32_t length = 0;
        int16_t ring = 0;
        ASSERT_EQ(DioSim_GetBuffer(id, kOut, &buffer, &length, &ring), 0);
        ASSERT_EQ(buffer, static_cast<const void*>(storage));
        EXPECT_EQ(std::vector<int32_t>(storage, storage + 4), (std::vector<int32_t>{11, 22, 33, 44}));

        out->start();
        input.start();
        // The input's stop marks the whole board stopped, so the output's own
        // stop does not reach the driver: the output may still be running
        // when its object goes.
        input.stop();
        ASSERT_EQ(DioSim_Advance(id, kOut, 6), 6u);
        out.reset();
        EXPECT_EQ(velkaron::detail::Access::kept_pattern(board), storage)
            << "the board keeps the storage the driver may read";
        if (DioSim_IsRunning(id, kOut) == 1) {
            ASSERT_EQ(DioSim_Advance(id, kOut, 3), 3u) << "the driver reads kept storage";
        }

        // A new output replaces the driver's buffer: the old storage may go.
        auto next = board.output(std::vector<int32_t>{7, 8}, 2, 3);
        EXPECT_EQ(velkaron::detail::Access::kept_pattern(board), nullptr);
        EXPECT_THROW((void)board.output(std::vector<int32_t>{1}, 1, 1), std::system_error)
            << "one output at a time";
    }
    EXPECT_EQ(DioSim_IsRunning(id, kOut), 0) << "the release stopped the driver";
    EXPECT_EQ(DioSim_IsRunning(id, kIn), 0);
}

TEST_F(Ordering, ABoardReleasedOnAnotherThreadIsReported) {
    auto board = std::make_unique<velkaron::CounterBoard>(0x0324);
    EXPECT_EQ(board->registering_thread(), GetCurrentThreadId());
    std::thread other([&] { board.reset(); });
    other.join();
    ASSERT_EQ(Assertions().size(), 1u);
    EXPECT_NE(Assertions()[0].find("another thread"), std::string::npos) << Assertions()[0];
    velkaron::pump(10ms);

    // Registered on a thread that has ended since: reported the same way.
    std::thread registering([&] { board = std::make_unique<velkaron::CounterBoard>(0x0325); });
    registering.join();
    ASSERT_NE(board, nullptr);
    board.reset();
    EXPECT_EQ(Assertions().size(), 2u);
    velkaron::pump(10ms);
}

// A move assignment ends what the object held (the driver stopped, the set-up
// torn down, its callback gone) and then takes the other's, callback and all.
TEST_F(Ordering, AMoveAssignmentEndsTheCurrentThenTakesTheOther) {
    velkaron::CounterBoard first(0x0326, 16, 64);
    velkaron::CounterBoard second(0x0327, 16, 64);
    auto a = first.sampling(1, 100, velkaron::stop_when_full);
    auto b = second.sampling(1, 100, velkaron::stop_when_full);
    std::vector<const void*> firstCalls, secondCalls;
    using Acq = velkaron::Acquisition<Policy::StopWhenFull>;
    velkaron::on_every(a, 5, [&](Acq& self, uint32_t) { firstCalls.push_back(&self); });
    velkaron::on_every(b, 5, [&](Acq& self, uint32_t) { secondCalls.push_back(&self); });
    a.start();
    b.start();
    ASSERT_EQ(CntSim_Advance(first.id(), 3), 3u);
    ASSERT_EQ(CntSim_Advance(second.id(), 4), 4u);
    CntSim_LogClear();

    a = std::move(b);
    EXPECT_EQ(CntSim_IsSampling(first.id()), 0) << "the first acquisition's driver was stopped";
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, first.id()), 1);
    EXPECT_EQ(CntSim_IsSampling(second.id()), 1) << "the second runs on under its new owner";
    ASSERT_EQ(CntSim_Advance(first.id(), 10), 0u);
    ASSERT_EQ(CntSim_Advance(second.id(), 6), 6u);
    EXPECT_TRUE(velkaron::pump_until([&] { return a.counts().total == 10 && !secondCalls.empty(); }, 5s));
    std::vector<int32_t> values(16);
    const velkaron::ReadResult r = a.read_oldest(values);
    ASSERT_EQ(r.count(), 10u);
    EXPECT_EQ(r.frames.value(9, 0), 9);
    EXPECT_TRUE(firstCalls.empty()) << "the ended acquisition's callback ran";
    ASSERT_EQ(secondCalls.size(), 2u);
    EXPECT_EQ(secondCalls[0], static_cast<const void*>(&a)) << "the callback follows the assignment";
    EXPECT_THROW((void)b.counts(), std::system_error) << "the moved-from object refuses";
    auto fresh = first.sampling(1, 10, velkaron::overwrite); // torn down: not busy

    // An output the same way: the first board's output is stopped and its
    // set-up gone, so the board takes a new one.
    velkaron::DioBoard dioA(0x0328), dioB(0x0329);
    auto outA = dioA.output(std::vector<int32_t>{1, 2}, 2, 0);
    auto outB = dioB.output(std::vector<int32_t>{3, 4, 5}, 3, 0);
    outA.start();
    outA = std::move(outB);
    EXPECT_EQ(DioSim_IsRunning(dioA.id(), kOut), 0);
    EXPECT_EQ(std::vector<int32_t>(outA.pattern().begin(), outA.pattern().end()), (std::vector<int32_t>{3, 4, 5}));
    auto again = dioA.output(std::vector<int32_t>{6}, 1, 1);
    EXPECT_THROW((void)dioB.output(std::vector<int32_t>{7}, 1, 1), std::system_error)
        << "the assigned output still holds the second board";
}

} // namespace
