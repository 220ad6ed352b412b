// Host calls made on several threads at once, or at awkward moments, that
// must neither leave a driver running on memory the library has freed, nor
// drop frames while answering success, nor answer success for what did not
// happen. Each runs in a child process of its own.
#include <atomic>
#include <thread>
#include <vector>

#include "host.h"

using lane::api;

namespace {

constexpr uint32_t kSmallestRungBytes = 151552;
constexpr uint32_t kSmallestRungFrames = kSmallestRungBytes / 4; // one value a frame
constexpr uint32_t kTwoMiB = 2u << 20;

const int32_t kPattern[4] = {1, 2, 3, 4};

bool CounterSampling(int16_t id) { return CntSim_IsSampling(id) != 0; }
bool DioInputRuns(int16_t id) { return DioSim_IsRunning(id, 1) != 0; }
bool DioOutputRuns(int16_t id) { return DioSim_IsRunning(id, 2) != 0; }

// Whether the board holds a ring (either kind's: the count export serves both).
bool SetUp(int16_t id) {
    int32_t fill = 0, writeIndex = 0, total = 0;
    return api().GetSamplingCount(id, &fill, &writeIndex, &total) != lane::kNotSetUp;
}

// One board's acquisition calls by its kind (a ring of 100,000 one-value
// frames, stop when full), for the cases run on both kinds alike.
struct OneValueBoard {
    bool dio;
    int16_t id;
    int32_t SetUp() const {
        return dio ? api().DioDmSamplingInit(id, 100000, 1) : api().SamplingInit(id, 1, 100000, 1);
    }
    int32_t Start() const { return dio ? api().DioDmTransferStart(id, 1) : api().CntSamplingStart(id); }
    int32_t Stop() const { return dio ? api().DioDmTransferStop(id, 1) : api().CntSamplingStop(id); }
    uint32_t Advance(uint32_t n) const { return dio ? DioSim_Advance(id, 1, n) : CntSim_Advance(id, n); }
    int32_t Teardown() const { return dio ? api().DioDmTerm(id, 1) : api().SamplingTerm(id); }
    // The driver's write-position query answers `result`: the next call
    // only (every 0), or each call until cleared (every 1).
    void ForcePosition(int32_t result, int32_t every) const {
        const int32_t op = dio ? BSIM_DioDmGetWritePointer : BSIM_CntGetSamplingWritePointer;
        if (dio)
            DioSim_ForceResult(op, result, every);
        else
            CntSim_ForceResult(op, result, every);
    }
};

// Reads up to `max` one-value frames and checks they continue the driver's
// running count from `next`.
uint32_t ReadRun(int16_t id, bool dio, uint32_t max, uint64_t& next, int32_t* rc) {
    std::vector<int32_t> values(max);
    uint32_t count = max;
    *rc = dio ? api().DioGetSamplingData(id, &count, values.data(), 0)
              : api().GetSamplingData(id, &count, values.data(), 0);
    for (uint32_t i = 0; i < count; ++i, ++next)
        if (static_cast<uint32_t>(values[i]) != static_cast<uint32_t>(next)) {
            ADD_FAILURE() << "value " << i << " of the read is " << values[i] << ", expected "
                          << static_cast<uint32_t>(next);
            break;
        }
    return count;
}

} // namespace

// A start on one thread while another tears the same board's set-up down.
// Whichever comes first, once both have returned the driver is not running:
// either the start ran first (and the teardown stopped it) or it found no
// set-up and answered ErrNotSetUp without starting the driver. A driver left
// running here runs on a buffer the library has freed.
CHILD_TEST(Fault, StartRacingTeardown, 180000) {
    CntSim_Reset();
    DioSim_Reset();
    CntSim_SetBufferLimit(kSmallestRungBytes);
    DioSim_SetBufferLimit(kSmallestRungBytes);
    struct Case {
        const char* what;
        int16_t id;
        bool dio;
        int32_t (*setUp)(int16_t);
        int32_t (*start)(int16_t);
        int32_t (*teardown)(int16_t);
        int32_t (*stop)(int16_t);
        bool (*runs)(int16_t);
    };
    const Case cases[] = {
        {"counter sampling", 121, false, [](int16_t id) { return api().SamplingInit(id, 1, 1000, 0); },
         [](int16_t id) { return api().CntSamplingStart(id); },
         [](int16_t id) { return api().SamplingTerm(id); },
         [](int16_t id) { return api().CntSamplingStop(id); }, CounterSampling},
        {"digital input", 122, true, [](int16_t id) { return api().DioDmSamplingInit(id, 1000, 0); },
         [](int16_t id) { return api().DioDmTransferStart(id, 1); },
         [](int16_t id) { return api().DioDmTerm(id, 1); },
         [](int16_t id) { return api().DioDmTransferStop(id, 1); }, DioInputRuns},
        {"digital output", 123, true,
         [](int16_t id) { return api().DioDmGeneratingInit(id, kPattern, 4, 4, 2); },
         [](int16_t id) { return api().DioDmTransferStart(id, 2); },
         [](int16_t id) { return api().DioDmTerm(id, 2); },
         [](int16_t id) { return api().DioDmTransferStop(id, 2); }, DioOutputRuns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.dio ? lane::RegisterDio(c.id) : lane::RegisterCounter(c.id), nullptr);
        const int trials = lane::Cycles(c.id == 123 ? 2000 : 1000);
        // An output teardown calls no thread to end: its window is shorter.
        const int spread = c.id == 123 ? 300 : 2000;
        std::atomic<int> go{0}, done{0};
        std::atomic<int32_t> startResult{0};
        std::thread starter([&] {
            for (int t = 1; t <= trials; ++t) {
                while (go.load() != t) std::this_thread::yield();
                // Starts at varied points of the teardown, and now and
                // then before it.
                for (volatile int spin = 0; spin < (t * 37) % spread; ++spin) {
                }
                startResult = c.start(c.id);
                done = t;
            }
        });
        int startedFirst = 0, refused = 0, leftRunning = 0, otherResults = 0;
        for (int t = 1; t <= trials; ++t) {
            ASSERT_EQ(c.setUp(c.id), 0) << "trial " << t;
            go = t;
            // Every eighth trial the teardown waits long enough for the start
            // to come first even on a busy machine.
            const int wait = t % 8 == 0 ? 200000 : (t * 53) % spread;
            for (volatile int spin = 0; spin < wait; ++spin) {
            }
            EXPECT_EQ(c.teardown(c.id), 0);
            while (done.load() != t) std::this_thread::yield();
            const int32_t rc = startResult;
            if (rc == 0)
                ++startedFirst;
            else if (rc == lane::kNotSetUp)
                ++refused;
            else
                ++otherResults;
            if (c.runs(c.id)) {
                ++leftRunning;
                c.stop(c.id); // so the next trial starts from a stopped driver
            }
        }
        starter.join();
        lane::Figure("start racing teardown, %s: %d trials, start first %d, refused %d, "
                     "driver left running %d",
                     c.what, trials, startedFirst, refused, leftRunning);
        EXPECT_EQ(leftRunning, 0) << "the driver was left running on the buffer the teardown freed";
        EXPECT_EQ(otherResults, 0) << "a start answered neither 0 nor ErrNotSetUp";
        api().Term(c.id);
    }
    CntSim_SetBufferLimit(0);
    DioSim_SetBufferLimit(0);
}

// Exactly one driver buffer of frames written between the start and the
// stop, before the poller saw the acquisition run: the write pointer is back
// at 0, and only the running count tells the lap from nothing at all. Every
// frame is in the ring after the stop.
CHILD_TEST(Fault, ExactLapBeforeTheFirstPass, 60000) {
    CntSim_Reset();
    DioSim_Reset();
    CntSim_SetBufferLimit(kTwoMiB);
    DioSim_SetBufferLimit(kTwoMiB);
    constexpr uint32_t kLap = kTwoMiB / 4;
    for (bool dio : {false, true}) {
        SCOPED_TRACE(dio ? "digital input" : "counter");
        const int16_t id = dio ? 132 : 131;
        ASSERT_NE(dio ? lane::RegisterDio(id) : lane::RegisterCounter(id), nullptr);
        int lost = 0;
        for (int trial = 0; trial < 5; ++trial) {
            ASSERT_EQ(dio ? api().DioDmSamplingInit(id, kLap + 1000, 1)
                          : api().SamplingInit(id, 1, kLap + 1000, 1),
                      0);
            ASSERT_EQ(dio ? api().DioDmTransferStart(id, 1) : api().CntSamplingStart(id), 0);
            ASSERT_EQ(dio ? DioSim_Advance(id, 1, kLap) : CntSim_Advance(id, kLap), kLap);
            ASSERT_EQ(dio ? api().DioDmTransferStop(id, 1) : api().CntSamplingStop(id), 0);
            uint64_t next = 0;
            int32_t rc = -1;
            const uint32_t got = ReadRun(id, dio, kLap + 1000, next, &rc);
            EXPECT_EQ(rc, 0);
            if (got != kLap) {
                ++lost;
                ADD_FAILURE() << "trial " << trial << ": read rc=" << rc << " got=" << got
                              << " of " << kLap << " frames";
            }
            ASSERT_EQ(dio ? api().DioDmTerm(id, 1) : api().SamplingTerm(id), 0);
        }
        lane::Figure("exact lap before the first pass, %s: %d of 5 trials lost frames",
                     dio ? "digital input" : "counter", lost);
        api().Term(id);
    }
    CntSim_SetBufferLimit(0);
    DioSim_SetBufferLimit(0);
}

// The stop's last transfer cannot learn the driver's position. The frames
// owed are never hidden: the stop, the reads and the ring state say so until
// they arrive, which they do once the driver answers again, in order (also
// when the driver's pointer came back to 0 after the poller had already
// moved the first frames); a teardown that must drop them says frames were
// lost.
CHILD_TEST(Fault, OwedFramesAreNeverHidden, 30000) {
    CntSim_Reset();
    DioSim_Reset();
    CntSim_SetBufferLimit(kSmallestRungBytes);
    DioSim_SetBufferLimit(kSmallestRungBytes);
    for (bool dio : {false, true}) {
        SCOPED_TRACE(dio ? "digital input" : "counter");
        const int16_t id = dio ? 142 : 141;
        ASSERT_NE(dio ? lane::RegisterDio(id) : lane::RegisterCounter(id), nullptr);
        const OneValueBoard b{dio, id};

        // The first 1000 frames reach the ring through the poller; the rest
        // of the lap, which brings the pointer back to 0, is owed.
        ASSERT_EQ(b.SetUp(), 0);
        ASSERT_EQ(b.Start(), 0);
        ASSERT_EQ(b.Advance(1000), 1000u);
        ASSERT_TRUE(lane::WaitUntil([&] { return lane::CountsOf(id).total == 1000; }));
        b.ForcePosition(lane::kForced, 1);
        ASSERT_EQ(b.Advance(kSmallestRungFrames - 1000), kSmallestRungFrames - 1000);
        EXPECT_EQ(b.Stop(), lane::kFramesOwed) << "the stop hid the frames it could not move";
        uint64_t next = 0;
        int32_t rc = -1;
        EXPECT_EQ(ReadRun(id, dio, 100000, next, &rc), 1000u);
        EXPECT_EQ(rc, lane::kFramesOwed) << "a read while frames are owed answered " << rc;
        EXPECT_EQ(lane::RingState(id), Velkaron_RingFramesOwed);
        b.ForcePosition(0, 1);
        EXPECT_TRUE(lane::WaitUntil(
            [&] { return lane::CountsOf(id).total == static_cast<int32_t>(kSmallestRungFrames); }))
            << "owed frames never arrived: total " << lane::CountsOf(id).total;
        EXPECT_EQ(ReadRun(id, dio, 100000, next, &rc), kSmallestRungFrames - 1000);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(lane::RingState(id), Velkaron_RingEmpty);
        EXPECT_EQ(b.Teardown(), 0);

        // Owed frames a teardown has to drop.
        ASSERT_EQ(b.SetUp(), 0);
        ASSERT_EQ(b.Start(), 0);
        b.ForcePosition(lane::kForced, 1);
        ASSERT_EQ(b.Advance(300), 300u);
        EXPECT_EQ(b.Stop(), lane::kFramesOwed);
        EXPECT_EQ(b.Teardown(), lane::kFramesLost) << "a teardown dropped owed frames silently";
        b.ForcePosition(0, 1);
        EXPECT_FALSE(SetUp(id)) << "still set up after the teardown";
        api().Term(id);
    }
    CntSim_SetBufferLimit(0);
    DioSim_SetBufferLimit(0);
}

// A driver that refuses to tell its position once, at the stop or at the
// teardown, and answers again right after: the stop and the teardown ask
// again before they answer, so a passing refusal costs no frame and raises
// no owed or lost answer. (Should the poller meet the one refusal instead,
// the stop's own query is answered: the outcome is the same.)
CHILD_TEST(Fault, PassingPositionRefusalCostsNothing, 30000) {
    CntSim_Reset();
    DioSim_Reset();
    for (bool dio : {false, true}) {
        SCOPED_TRACE(dio ? "digital input" : "counter");
        const int16_t id = dio ? 144 : 143;
        ASSERT_NE(dio ? lane::RegisterDio(id) : lane::RegisterCounter(id), nullptr);
        const OneValueBoard b{dio, id};
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE(trial);
            // Refused once at the stop.
            ASSERT_EQ(b.SetUp(), 0);
            ASSERT_EQ(b.Start(), 0);
            ASSERT_EQ(b.Advance(300), 300u);
            b.ForcePosition(lane::kForced, 0);
            EXPECT_EQ(b.Stop(), 0) << "one passing refusal made the stop give up";
            uint64_t next = 0;
            int32_t rc = -1;
            EXPECT_EQ(ReadRun(id, dio, 1000, next, &rc), 300u);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(lane::RingState(id), Velkaron_RingEmpty);
            b.ForcePosition(0, 1);
            EXPECT_EQ(b.Teardown(), 0);

            // Owed after the stop; refused once more at the teardown.
            ASSERT_EQ(b.SetUp(), 0);
            ASSERT_EQ(b.Start(), 0);
            b.ForcePosition(lane::kForced, 1);
            ASSERT_EQ(b.Advance(300), 300u);
            EXPECT_EQ(b.Stop(), lane::kFramesOwed);
            b.ForcePosition(0, 1);
            b.ForcePosition(lane::kForced, 0);
            EXPECT_EQ(b.Teardown(), 0) << "one passing refusal made the teardown drop the owed frames";
            b.ForcePosition(0, 1);
            if (::testing::Test::HasFailure()) break;
        }
        api().Term(id);
    }
}

// The output's teardown (DioDmTerm for the output direction, or the
// board's release) stops an output that runs on the host's own array; when
// the driver refuses that stop, the host hears the refusal: its array is
// still being read.
CHILD_TEST(Fault, OutputTeardownStopsItAndTellsARefusal, 30000) {
    DioSim_Reset();
    struct Case {
        const char* what;
        int16_t id;
        int32_t (*teardown)(int16_t);
        bool releases;
    };
    const Case cases[] = {
        {"output teardown", 151, [](int16_t id) { return api().DioDmTerm(id, 2); }, false},
        {"board release", 152, [](int16_t id) { return api().Term(id); }, true},
    };
    std::vector<int32_t> hostArray = {10, 20, 30, 40};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool refused : {false, true}) {
            SCOPED_TRACE(refused ? "stop refused" : "stop accepted");
            ASSERT_NE(lane::RegisterDio(c.id), nullptr);
            // No set number of repetitions: the driver reads the host's array.
            ASSERT_EQ(api().DioDmGeneratingInit(c.id, hostArray.data(), 4, 4, 0), 0);
            ASSERT_EQ(api().DioDmTransferStart(c.id, 2), 0);
            if (refused) DioSim_ForceResult(BSIM_DioDmTransferStop, lane::kForced, 1);
            const int32_t rc = c.teardown(c.id);
            DioSim_ForceResult(BSIM_DioDmTransferStop, 0, 1);
            if (refused) {
                EXPECT_EQ(rc, lane::kForced) << "the host was not told its array is still read";
                DioSim_LogClear();
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_FALSE(DioOutputRuns(c.id)) << "the teardown left the output running";
            }
            if (!c.releases) api().Term(c.id);
            // Whatever the library did not stop, the test does.
            if (DioOutputRuns(c.id)) {
                ASSERT_NE(lane::RegisterDio(c.id), nullptr);
                api().DioDmGeneratingInit(c.id, hostArray.data(), 4, 4, 0);
                api().DioDmTransferStart(c.id, 2);
                api().DioDmTransferStop(c.id, 2);
                api().Term(c.id);
            }
        }
    }
}

// Sampling set up through the other kind's export: refused with
// ErrWrongKind, with nothing set up, rather than answering 0 with no frame
// ever arriving.
CHILD_TEST(Fault, SetUpThroughTheOtherKindsExportIsRefused, 30000) {
    CntSim_Reset();
    DioSim_Reset();
    for (bool dioBoard : {false, true}) {
        SCOPED_TRACE(dioBoard ? "counter sampling on a digital I/O board"
                              : "digital input on a counter board");
        const int16_t id = dioBoard ? 162 : 161;
        ASSERT_NE(dioBoard ? lane::RegisterDio(id) : lane::RegisterCounter(id), nullptr);
        const int32_t setUp =
            dioBoard ? api().SamplingInit(id, 1, 1000, 1) : api().DioDmSamplingInit(id, 1000, 1);
        if (setUp == 0) {
            // Started and fed through the driver the export belongs to.
            if (dioBoard) {
                api().CntSamplingStart(id);
                CntSim_Advance(id, 500);
            } else {
                api().DioDmTransferStart(id, 1);
                DioSim_Advance(id, 1, 500);
            }
            lane::WaitUntil([&] { return lane::CountsOf(id).total == 500; }, 300);
        }
        const int32_t total = lane::CountsOf(id).total;
        EXPECT_EQ(setUp, lane::kWrongKind) << "set-up answered " << setUp << "; " << total
                                           << " of 500 frames arrived";
        EXPECT_FALSE(SetUp(id)) << "a refused set-up left a ring";
        api().SamplingTerm(id);
        api().DioDmTerm(id, 3);
        api().Term(id);
    }
}
