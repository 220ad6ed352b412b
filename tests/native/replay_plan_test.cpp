// The replay's set-up from a tap recording, under the sanitizers: the files
// the fuzzer has found (and the crafted ones it started from) are refused
// or set up soundly, and the set-up's rules hold on small recordings.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/replay_plan.h"
#include "replay_plan_checks.h"

namespace {

constexpr uint16_t kSet = vtap::OpCntSamplingSetBuffer, kStart = vtap::OpCntSamplingStart,
                   kStop = vtap::OpCntSamplingStop, kAsk = vtap::OpCntGetSamplingWritePointer;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

const std::string kFixtures = std::string(VELKARON_NATIVE_DIR) + "/replay_fixtures";
const std::string kSeeds = std::string(VELKARON_NATIVE_DIR) + "/replay_seeds";

TEST(ReplayFixtures, EveryFileIsSetUpSoundlyOrRefused) {
    std::vector<std::string> files = FilesIn(kFixtures);
    const std::vector<std::string> seeds = FilesIn(kSeeds);
    files.insert(files.end(), seeds.begin(), seeds.end());
    ASSERT_GE(files.size(), 4u) << "fixtures and seeds missing";
    for (const std::string& f : files) {
        const std::vector<uint8_t> bytes = ReadFile(f);
        EXPECT_EQ(replay_checks::LoadFault(bytes.data(), bytes.size()), "") << f;
    }
}

// The counter driver's set-up from `bytes`, or its refusal in `error`.
bool CounterSetUp(const std::vector<uint8_t>& bytes, bool unfinished, bsim::ReplayPlan& plan,
                  std::string& error) {
    return bsim::BuildReplayPlan(bytes.data(), bytes.size(), vtap::DriverCounter, unfinished, plan,
                                 error);
}

// The real recordings among the seeds are set up whole; the two crafted
// from one, each a notification with right check sums, are refused or
// bounded.
TEST(ReplayFixtures, CraftedNotificationsAreRefusedOrBounded) {
    for (const std::string& f : FilesIn(kSeeds)) {
        bsim::ReplayPlan plan;
        std::string error;
        EXPECT_TRUE(CounterSetUp(ReadFile(f), false, plan, error)) << f << ": " << error;
        EXPECT_NE(plan.stream, nullptr) << f;
    }
    {
        bsim::ReplayPlan plan;
        std::string error;
        EXPECT_FALSE(
            CounterSetUp(ReadFile(kFixtures + "/note-slot-ffff.vtap"), false, plan, error));
        // The reader refuses a notification at no window before the set-up
        // sees it.
        EXPECT_NE(error.find("malformed notification record"), std::string::npos) << error;
    }
    const std::vector<uint8_t> bytes =
        ReadFile(kFixtures + "/unfinished-note-after-past-calls.vtap");
    bsim::ReplayPlan plan;
    std::string error;
    EXPECT_FALSE(CounterSetUp(bytes, false, plan, error));
    EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
    ASSERT_TRUE(CounterSetUp(bytes, true, plan, error)) << error;
    const vtap::Stream& s = *plan.stream;
    ASSERT_FALSE(s.notes.empty());
    EXPECT_EQ(s.notes.back().after, s.calls.size());
    EXPECT_LE(plan.gates.back(), s.calls.size());
}

// A counter recording made of calls, each (operation, result, stretch
// offset and count; count 0: no stretch; the running count a position
// answers), for board 1, call k begun at tick 10k and returned at 10k + 5;
// and notifications (after how many calls begun, at which tick).
struct Step {
    uint16_t op;
    int32_t result;
    uint32_t offset, count;
    uint32_t running = 0;
};
struct Arrival {
    uint32_t after;
    uint64_t ticks;
};

std::vector<uint8_t> CounterRecording(const std::vector<Step>& steps,
                                      const std::vector<Arrival>& notes = {}) {
    std::vector<uint8_t> file;
    vtap::AppendRecord(file, vtap::RecStream, vtap::DriverCounter,
                       vtap::StreamPayload(vtap::Stream{}));
    uint32_t seq = 0;
    for (const Step& st : steps) {
        vtap::Call c;
        c.seq = ++seq;
        c.op = st.op;
        c.id = 1;
        c.result = st.result;
        if (st.op == vtap::OpCntSamplingSetBuffer) {
            c.inputs = 3;
            c.in[0] = 2;   // channels
            c.in[1] = 100; // frames: 200 values
            c.in[2] = 1;
            c.pointers = 1;
        }
        c.start = 10 * c.seq;
        c.end = c.start + 5;
        if (st.op == kAsk) {
            c.outputs = 3;
            c.out[1] = st.running;
            c.pointers = 7;
        }
        if (st.count > 0) {
            vtap::Stretch s;
            s.offset = st.offset;
            s.count = st.count;
            const std::vector<uint32_t> values(st.count, 7);
            vtap::EncodeValues(values.data(), st.count, 1, s.bytes);
            c.stretches.push_back(s);
        }
        vtap::AppendRecord(file, vtap::RecCall, vtap::DriverCounter, vtap::CallPayload(c));
    }
    for (const Arrival& a : notes) {
        vtap::Note n;
        n.after = a.after;
        n.ticks = a.ticks;
        n.message = 0x1151;
        vtap::AppendRecord(file, vtap::RecNote, vtap::DriverCounter, vtap::NotePayload(n));
    }
    vtap::AppendRecord(file, vtap::RecEnd, vtap::DriverCounter,
                       vtap::EndPayload(seq, static_cast<uint32_t>(notes.size()), 0));
    return file;
}

TEST(ReplayPlan, StretchesAfterAStopAreWrittenByItAndOnlyARunningBoardIsPaced) {
    bsim::ReplayPlan plan;
    std::string error;
    const std::vector<uint8_t> file = CounterRecording({
        {kSet, 0, 0, 0},     // 1
        {kAsk, 0, 0, 0},     // 2: before the start
        {kStart, 0, 0, 0},   // 3
        {kAsk, 0, 0, 10},    // 4: running
        {kStop, 7778, 0, 0}, // 5: refused: still running
        {kAsk, 0, 10, 10},   // 6
        {kStop, 0, 0, 0},    // 7
        {kAsk, 0, 20, 10},   // 8: its stretch belongs to the stop
        {kStop, 0, 0, 0},    // 9: a second stop of a stopped board
        {kAsk, 0, 30, 5},    // 10: still the first stop's
        {kStart, 0, 0, 0},   // 11
        {kAsk, 0, 35, 5},    // 12: its own again
    });
    ASSERT_TRUE(CounterSetUp(file, false, plan, error)) << error;
    EXPECT_EQ(replay_checks::PlanFault(plan, vtap::DriverCounter), "");
    const std::vector<bool> paced{false, false, false, true,  false, true,
                                  false, false, false, false, false, true};
    EXPECT_EQ(plan.paced, paced);
    const size_t none = bsim::kNoCall;
    const std::vector<size_t> writtenAt{none, none, none, none, none, none,
                                        none, 6,    none, 6,    none, none};
    EXPECT_EQ(plan.writtenAt, writtenAt);
    ASSERT_EQ(plan.writesAtStop.count(6), 1u);
    EXPECT_EQ(plan.writesAtStop.at(6), (std::vector<size_t>{7, 9}));
    // The refused stop rests nowhere; the first stop at call 10's position.
    EXPECT_EQ(plan.positionAfterStop, (std::unordered_map<size_t, size_t>{{6, 9}}));
}

TEST(ReplayPlan, RefusesStretchesOutsideTheRecordedBuffer) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"into no buffer", {{kAsk, 0, 0, 1}}},
        {"into a refused buffer", {{kSet, 7003, 0, 0}, {kAsk, 0, 0, 1}}},
        {"past the end", {{kSet, 0, 0, 0}, {kAsk, 0, 190, 11}}},
        {"at the end", {{kSet, 0, 0, 0}, {kAsk, 0, 200, 1}}},
        {"where offset and count wrap", {{kSet, 0, 0, 0}, {kAsk, 0, 0xFFFFFFFFu, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = CounterRecording(c.steps);
        bsim::ReplayPlan plan;
        std::string error;
        EXPECT_FALSE(CounterSetUp(file, false, plan, error));
        // A stretch past 2^32 values is refused by the reader already.
        EXPECT_TRUE(error.find("writes beyond the buffer") != std::string::npos ||
                    error.find("offset, count or stride impossible") != std::string::npos)
            << error;
    }
    const std::vector<uint8_t> file = CounterRecording({{kSet, 0, 0, 0}, {kAsk, 0, 190, 10}});
    bsim::ReplayPlan plan;
    std::string error;
    EXPECT_TRUE(CounterSetUp(file, false, plan, error)) << error;
}

// A notification waits for every call that is not a query and every query
// of a running board begun before it came; the queries begun after it (the
// library's answer to it, perhaps) and those of a stopped board may come
// after it; never for fewer calls than the one before it.
TEST(ReplayPlan, NotificationsWaitForTheCallsBegunBeforeThem) {
    const std::vector<Step> steps = {
        {kSet, 0, 0, 0},    {kStart, 0, 0, 0}, {kAsk, 0, 0, 0, 5},
        {kAsk, 0, 0, 0, 9}, {kStop, 0, 0, 0},  {kAsk, 0, 0, 0, 9},
    }; // call k begins at tick 10k
    const std::vector<Arrival> notes = {
        {4, 35},  // calls 3 (tick 30) and 4 (tick 40) are queries: 4 begun after it came
        {4, 45},  // both queries begun before it
        {5, 41},  // call 5, the stop, comes first whenever it began
        {6, 55},  // call 6 begun after it: may be its answer; the one before waits for 5
        {6, 65},  // call 6 begun before it, but of a stopped board
        {2, 70},  // placed before the one ahead of it: waits as long
        {99, 99}, // after more calls than recorded: the stopped board's still not waited for
    };
    const std::vector<uint8_t> file = CounterRecording(steps, notes);
    bsim::ReplayPlan plan;
    std::string error;
    ASSERT_TRUE(CounterSetUp(file, false, plan, error)) << error;
    EXPECT_EQ(plan.gates, (std::vector<size_t>{3, 4, 5, 5, 5, 5, 5}));
}

// Where a board's recorded positions come to rest before its next start or
// hand-over: the transfer had ended (or ends with the stop) there.
TEST(ReplayPlan, PositionsComeToRestAtTheLastCountBeforeTheNextStart) {
    const std::vector<uint8_t> file = CounterRecording({
        {kSet, 0, 0, 0},      // 1
        {kStart, 0, 0, 0},    // 2
        {kAsk, 0, 0, 0, 100}, // 3
        {kAsk, 0, 0, 0, 200}, // 4: the last it moves to before the stop ...
        {kAsk, 0, 0, 0, 200}, // 5
        {kStop, 0, 0, 0},     // 6
        {kAsk, 0, 0, 0, 200}, // 7: ... and after it
        {kStart, 0, 0, 0},    // 8
        {kAsk, 0, 0, 0, 250}, // 9: moves on after the stop's answer ...
        {kStop, 0, 0, 0},     // 10
        {kAsk, 0, 0, 0, 260}, // 11: ... to what the stop left
    });
    bsim::ReplayPlan plan;
    std::string error;
    ASSERT_TRUE(CounterSetUp(file, false, plan, error)) << error;
    // Positions 4, 5, 7 and 11 are settled: they answer the count already.
    const std::vector<uint64_t> settledCount{0, 0, 200, 200, 200, 0, 200, 0, 260, 0, 260};
    EXPECT_EQ(plan.settledCount, settledCount);
}

} // namespace
