// The recorder's entry (Record) in this process against the simulated
// boards, where a test can hold a board deterministic and advance it, hand
// the recorder memory that runs short, or force a driver result; its event
// taking and board registration against a board set up by the test; and
// its file writers where a file system would have to fail on cue.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "acquisition.h"
#include "board_kinds.h"
#include "boards.h"
#include "boardsim.h"
#include "data_writer.h"
#include "events.h"
#include "options.h"
#include "pump_waiting.h"
#include "recording.h"
#include "unicode_names.h"
#include "velkaron.h"

namespace {

using nlohmann::json;

constexpr uint64_t k2To32 = 1ull << 32;

// Waits (pausing 2 ms between looks) until `ready`; false after 30 s, a
// guard against a hang, never a measure of speed.
template <typename Ready>
bool WaitFor(Ready ready) {
    for (int i = 0; i < 15000; ++i) {
        if (ready()) return true;
        Sleep(2);
    }
    return ready();
}

// An empty folder `name` (its files of an earlier run removed).
std::string FreshFolder(const std::string& name) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((name + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string entry = name + "\\" + found.cFileName;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryA(entry.c_str());
            else
                DeleteFileA(entry.c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    CreateDirectoryA(name.c_str(), nullptr);
    return name;
}

// The file's bytes, read as a well-behaved reader does: sharing its
// replacement with the recorder.
std::string ReadText(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char piece[65536];
    DWORD n = 0;
    while (ReadFile(h, piece, sizeof piece, &n, nullptr) && n > 0) text.append(piece, n);
    CloseHandle(h);
    return text;
}

// run.json as written last; null while it cannot be read whole.
json RunJson(const std::string& folder) {
    return json::parse(ReadText(folder + "/run.json"), nullptr, false);
}

std::vector<json> EventsOf(const std::string& path, const std::string& kind) {
    std::vector<json> events;
    std::istringstream lines(ReadText(path));
    for (std::string line; std::getline(lines, line);) {
        json e = json::parse(line);
        if (e["kind"] == kind) events.push_back(e);
    }
    return events;
}

// The recorder's drivers, with the counter boards kept deterministic: the
// test advances them itself.
record::Drivers DeterministicCounters() {
    record::Drivers d = record::FindDrivers();
    d.cntSetLive = [](int16_t, double) -> int32_t { return 0; };
    return d;
}

record::Config OneCounter(int16_t id, const std::string& folder) {
    record::Config c;
    c.acquisitions.push_back({record::Kind::Counter, id, 1});
    c.out = folder;
    c.ringFrames = 65536;
    c.markEvery = 1000;
    c.checkpointSeconds = 0.2;
    c.progress = false;
    return c;
}

// Record() on its own thread (which registers the boards and pumps their
// windows), stopped like Ctrl-C by Stop().
class Recorder {
public:
    Recorder(const record::Config& config, const record::Drivers& drivers)
        : thread_([this, config, drivers] { outcome_ = record::Record(config, drivers, stop_); }) {}
    ~Recorder() { Stop(); }
    const record::Outcome& Stop() {
        if (thread_.joinable()) {
            stop_.requests = 1;
            thread_.join();
        }
        return outcome_;
    }

private:
    record::StopSignal stop_;
    record::Outcome outcome_;
    std::thread thread_;
};

// Advances the deterministic board by `frames` and waits until the library
// stored them (its total `stored` since the set-up) and the reader took them.
void AdvanceAndDrain(int16_t id, uint32_t frames, uint32_t stored) {
    ASSERT_EQ(CntSim_Advance(id, frames), frames);
    ASSERT_TRUE(WaitFor([&] {
        int32_t fill = -1, w = 0, total = 0;
        return Velkaron_GetSamplingCount(id, &fill, &w, &total) == 0 && static_cast<uint32_t>(total) == stored &&
               fill == 0;
    })) << "the recorder did not take frame " << stored;
}

// Sampling-count events: every 1,000 frames up to 5,000 and after the jump
// to `jumpEnd`, each at its own 64-bit frame; the jump's own (the driver
// sends a few of the last) in between. In order, each a multiple of 1,000.
void ExpectSamplingCounts(const std::string& events, uint64_t jumpEnd, uint64_t final) {
    std::vector<uint64_t> counts;
    for (const json& e : EventsOf(events, "sampling_count")) counts.push_back(e["board_frame"].get<uint64_t>());
    std::vector<uint64_t> before, jump, after;
    for (size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i] % 1000, 0u) << "event " << i << " at " << counts[i];
        if (i) {
            EXPECT_GT(counts[i], counts[i - 1]) << "event " << i << " goes back";
        }
        (counts[i] <= 5000 ? before : counts[i] <= jumpEnd ? jump : after).push_back(counts[i]);
    }
    EXPECT_EQ(before, (std::vector<uint64_t>{1000, 2000, 3000, 4000, 5000}));
    EXPECT_FALSE(jump.empty());
    std::vector<uint64_t> due;
    for (uint64_t f = (jumpEnd / 1000 + 1) * 1000; f <= final; f += 1000) due.push_back(f);
    EXPECT_EQ(after, due);
    EXPECT_GT(due.front(), jumpEnd);
    EXPECT_GT(due.back(), k2To32);
}

// A recording whose board passes 2^32 frames: 5,000 frames, then a jump of
// 0xFFFF0000 frames the ring cannot hold (one gap), then 80,000 frames past
// the wrap. Every event's frame, the accounting and the values must hold
// across it.
TEST(Recording, EventsAndAccountingHoldPast2To32Frames) {
    constexpr int16_t kId = 41;
    constexpr uint64_t kJump = 0xFFFF0000u;
    CntSim_Reset();
    const std::string folder = FreshFolder("past-2to32");
    Recorder recorder(OneCounter(kId, folder), DeterministicCounters());
    ASSERT_TRUE(WaitFor([] { return CntSim_IsSampling(kId) == 1; }));
    for (uint32_t k = 1; k <= 5; ++k) AdvanceAndDrain(kId, 1000, 1000 * k);
    // A checkpoint names the board's count as it stands, not as it stood
    // at the last gap.
    ASSERT_TRUE(WaitFor([&] {
        const json run = RunJson(folder);
        return !run.is_discarded() && run["checkpoint_count"] > 0 && run["acquisitions"][0]["board_frames"] == 5000;
    })) << ReadText(folder + "/run.json");

    ASSERT_EQ(CntSim_Advance(kId, static_cast<uint32_t>(kJump)), kJump);
    ASSERT_TRUE(WaitFor([&] {
        const json run = RunJson(folder);
        return !run.is_discarded() && run["gap_count"] == 1;
    }));
    ASSERT_TRUE(WaitFor([] { return CntSim_IsSampling(kId) == 1; })) << "not restarted after the gap";
    const uint64_t jumpEnd = 5000 + kJump;
    for (uint32_t k = 1; k <= 10; ++k) AdvanceAndDrain(kId, 8000, 5000 + 8000 * k);
    const uint64_t final = jumpEnd + 80000;
    const record::Outcome outcome = recorder.Stop();
    ASSERT_EQ(CntSim_FramesWritten(kId), final);

    EXPECT_EQ(outcome.exitCode, record::ExitGap);
    EXPECT_EQ(outcome.framesWritten, 85000u);
    EXPECT_EQ(outcome.lostFrames, kJump);
    const json run = RunJson(folder);
    ASSERT_FALSE(run.is_discarded());
    const json& a = run["acquisitions"][0];
    EXPECT_EQ(a["board_frames"], final);
    EXPECT_EQ(a["stored_frames"], 85000);
    EXPECT_EQ(a["frames_written"], 85000);
    EXPECT_EQ(a["lost_frames"], kJump);
    ASSERT_EQ(a["gaps"].size(), 1u);
    EXPECT_EQ(a["gaps"][0]["file_frame"], 5000);
    EXPECT_EQ(a["gaps"][0]["board_frame"], 5000);

    ExpectSamplingCounts(folder + "/counter41.events.jsonl", jumpEnd, final);

    std::vector<uint64_t> stops;
    for (const json& e : EventsOf(folder + "/counter41.events.jsonl", "sampling_stop"))
        stops.push_back(e["board_frame"].get<uint64_t>());
    EXPECT_EQ(stops, (std::vector<uint64_t>{jumpEnd, final}));

    // The values: the sequence wave (frame + param for one channel) at the
    // board's frame of each row.
    const std::string npy = ReadText(folder + "/counter41.npy");
    ASSERT_EQ(npy.size(), 4096u + 85000u * 4u);
    EXPECT_NE(npy.find("'shape': (85000, 1)"), std::string::npos);
    const uint32_t param = uint32_t{kId} << 24;
    auto value = [&](size_t row) {
        uint32_t v;
        std::memcpy(&v, npy.data() + 4096 + row * 4, 4);
        return v;
    };
    EXPECT_EQ(value(4999), 4999u + param);
    EXPECT_EQ(value(5000), static_cast<uint32_t>(jumpEnd + param));
    EXPECT_EQ(value(84999), static_cast<uint32_t>(final - 1 + param));
}

// The events of a recording without gaps as its board passes 2^32 frames:
// each step moves the driver's running count on (its position control,
// with no buffer held: nothing the library or a reader could take for a
// gap), the driver notifies every 1,000th frame reached, and the recording
// thread takes the events. Each event's 64-bit frame, and the count the
// checkpoints and the end name, must follow the board across the wrap with
// no gap to bring anything up to date.
TEST(Events, FramesPast2To32WithoutAGap) {
    constexpr int16_t kId = 46;
    CntSim_Reset();
    int32_t window = 0;
    ASSERT_EQ(Velkaron_Init(kId, &window, 256, 256, 256), 0);
    ASSERT_EQ(Velkaron_CntNotifySamplingCount(kId, 1000), 0);
    ASSERT_EQ(Velkaron_CntNotifySamplingStop(kId), 0);
    record::Acquisition a;
    a.spec = {record::Kind::Counter, kId, 1};
    a.ops = &record::OpsOf(record::Kind::Counter);
    a.started = true;
    const std::string path = FreshFolder("events-past-2to32") + "/counter46.events.jsonl";
    ASSERT_TRUE(a.events.Create(path));
    record::RunControl run;
    run.start = record::Now();
    const record::Drivers drivers = record::FindDrivers();
    auto notify = [&](uint32_t message, uint64_t frame) {
        ASSERT_EQ(CntSim_Post(kId, nullptr, message, static_cast<uint64_t>(kId), static_cast<uint32_t>(frame)), 0);
    };
    // A take with frames both sides of the wrap (k2To32 - 1000 must not
    // become 2^33 - 1000), one just past it, one far past the last take.
    std::vector<uint64_t> due;
    uint64_t count = k2To32 - 2500;
    for (const uint64_t to : {k2To32 - 1200, k2To32 + 300, k2To32 + 2500, k2To32 + 200000}) {
        CntSim_SetWritePosition(kId, 0, static_cast<uint32_t>(to), static_cast<uint32_t>(to >> 32));
        for (uint64_t f = (count / 1000 + 1) * 1000; f <= to; f += 1000) {
            notify(VELKARON_MSG_SAMPLING_COUNT, f);
            due.push_back(f);
        }
        count = to;
        velkaron_tools::PumpWaitingMessages();
        record::TakeEvents(drivers, a, run);
        EXPECT_EQ(a.boardFrames.load(), count) << "the count the next checkpoint names";
    }
    notify(VELKARON_MSG_SAMPLING_STOP, count);
    velkaron_tools::PumpWaitingMessages();
    record::TakeEvents(drivers, a, run);
    ASSERT_TRUE(a.events.Finish());
    Velkaron_CntNotifySamplingCount(kId, 0);
    Velkaron_Term(kId);

    std::vector<uint64_t> counts, stops;
    for (const json& e : EventsOf(path, "sampling_count")) counts.push_back(e["board_frame"].get<uint64_t>());
    for (const json& e : EventsOf(path, "sampling_stop")) stops.push_back(e["board_frame"].get<uint64_t>());
    EXPECT_EQ(counts, due);
    EXPECT_EQ(stops, std::vector<uint64_t>{count});
    EXPECT_EQ(a.eventsTaken, due.size() + 1);
}

// A recording without gaps or events (no sampling-count event is due in
// it): each checkpoint names the board's count as it stands, asked at the
// checkpoint, and the end names the last.
TEST(Recording, CheckpointsNameTheBoardsCountWithoutGapsOrEvents) {
    constexpr int16_t kId = 47;
    CntSim_Reset();
    record::Config c = OneCounter(kId, FreshFolder("checkpoints-no-gap"));
    c.markEvery = 1u << 30;
    Recorder recorder(c, DeterministicCounters());
    ASSERT_TRUE(WaitFor([] { return CntSim_IsSampling(kId) == 1; }));
    for (uint32_t stored : {3000u, 7000u}) {
        AdvanceAndDrain(kId, stored - static_cast<uint32_t>(CntSim_FramesWritten(kId)), stored);
        ASSERT_TRUE(WaitFor([&] {
            const json run = RunJson(c.out);
            return !run.is_discarded() && run["acquisitions"][0]["board_frames"] == stored;
        })) << ReadText(c.out + "/run.json");
    }
    const record::Outcome outcome = recorder.Stop();
    EXPECT_EQ(outcome.exitCode, record::ExitOk);
    EXPECT_EQ(outcome.gaps, 0u);
    const json run = RunJson(c.out);
    ASSERT_FALSE(run.is_discarded());
    EXPECT_EQ(run["gap_count"], 0);
    EXPECT_EQ(run["acquisitions"][0]["board_frames"], 7000);
    EXPECT_EQ(run["acquisitions"][0]["frames_written"], 7000);
    EXPECT_TRUE(EventsOf(c.out + "/counter47.events.jsonl", "sampling_count").empty());
}

void* NoMemoryAfterThree(size_t bytes) {
    static std::atomic<int> given{0};
    return given++ < 3 ? record::BlockMemory::TakePages(bytes) : nullptr;
}

// Blocks that cannot all be had: refused before any board or file, not a
// recording that never ends.
TEST(Recording, ShortOfMemoryIsRefusedBeforeAnyBoard) {
    constexpr int16_t kId = 42;
    CntSim_Reset();
    record::Config c = OneCounter(kId, FreshFolder("short-memory"));
    c.seconds = 1;
    c.blockMemory.take = NoMemoryAfterThree;
    record::StopSignal stop;
    const record::Outcome outcome = record::Record(c, DeterministicCounters(), stop);
    EXPECT_EQ(outcome.exitCode, record::ExitNoMemory);
    EXPECT_EQ(CntSim_LogCount(), 0) << "a board was touched";
    EXPECT_TRUE(velkaron_tools::FolderIsEmpty(c.out));
}

// A board whose start fails ends the recording with that failure alone:
// boards it never started get no reader, so no stop or read of theirs
// adds a failure of its own.
TEST(Recording, AFailedStartIsTheOnlyFailure) {
    CntSim_Reset();
    record::Config c = OneCounter(43, FreshFolder("failed-start"));
    c.acquisitions.push_back({record::Kind::Counter, 44, 2});
    CntSim_ForceResult(BSIM_CntSamplingStart, 5151, 0);
    CntSim_ForceResult(BSIM_CntSamplingStop, 5252, 1);
    record::StopSignal stop;
    const record::Outcome outcome = record::Record(c, DeterministicCounters(), stop);
    CntSim_ForceResult(BSIM_CntSamplingStop, 0, 1);
    EXPECT_EQ(outcome.exitCode, record::ExitCallFailed);
    const json run = RunJson(c.out);
    ASSERT_FALSE(run.is_discarded());
    EXPECT_EQ(run["acquisitions"][0]["call_error"].get<std::string>().rfind("counter43: start returned 5151", 0), 0u)
        << run["acquisitions"][0]["call_error"];
    EXPECT_TRUE(run["acquisitions"][1]["call_error"].is_null()) << run["acquisitions"][1]["call_error"];
}

// A run.json that can no longer be replaced (as on a full disk: here a
// folder stands where its temporary file would be made) ends the recording as a write error, and
// the last one written stays whole: the recording up to its last
// checkpoint, never a part of a newer text.
TEST(Recording, RunJsonStaysWholeWhenItCannotBeReplaced) {
    constexpr int16_t kId = 45;
    CntSim_Reset();
    const std::string folder = FreshFolder("run-json-kept");
    Recorder recorder(OneCounter(kId, folder), DeterministicCounters());
    ASSERT_TRUE(WaitFor([] { return CntSim_IsSampling(kId) == 1; }));
    AdvanceAndDrain(kId, 5120, 5120);  // whole 4 KiB sectors: a checkpoint names all of them
    ASSERT_TRUE(WaitFor([&] {
        const json run = RunJson(folder);
        return !run.is_discarded() && run["acquisitions"][0]["frames_at_last_checkpoint"] == 5120;
    }));
    // A folder with a file in it: no write or removal of the temporary
    // file's name gets past it.
    ASSERT_TRUE(CreateDirectoryA((folder + "/run.json.tmp").c_str(), nullptr));
    std::ofstream(folder + "/run.json.tmp/in-the-way").put('x');
    const record::Outcome outcome = recorder.Stop();
    DeleteFileA((folder + "/run.json.tmp/in-the-way").c_str());
    RemoveDirectoryA((folder + "/run.json.tmp").c_str());
    EXPECT_EQ(outcome.exitCode, record::ExitWriteError);
    const json run = RunJson(folder);
    ASSERT_FALSE(run.is_discarded()) << "run.json is no longer JSON";
    EXPECT_EQ(run["state"], "recording");
    EXPECT_EQ(run["acquisitions"][0]["frames_at_last_checkpoint"], 5120);
    // The .npy is final and valid with every frame.
    const std::string npy = ReadText(folder + "/counter45.npy");
    EXPECT_EQ(npy.size(), 4096u + 5120u * 4u);
    EXPECT_NE(npy.find("'shape': (5120, 1)"), std::string::npos);
}

// A board whose window cannot be had (here: a registration that reports
// success but registers nothing) is a registration failure naming the
// call, before any set-up could hand the digital I/O driver a null window,
// which would stop its notifications without a word.
TEST(Boards, NoWindowFailsTheRegistration) {
    record::KindOps ops = record::OpsOf(record::Kind::Dio);
    ops.registerBoard = [](int16_t, int32_t*) -> int32_t { return 0; };
    record::Acquisition a;
    a.spec = {record::Kind::Dio, 48, 1};
    a.ops = &ops;
    a.name = "dio48";
    EXPECT_FALSE(record::RegisterBoard(a));
    EXPECT_EQ(a.window, nullptr);
    EXPECT_EQ(a.callFailure.Text().rfind("dio48: Velkaron_GetWinHandle returned", 0), 0u) << a.callFailure.Text();
}

// --board-rate against the drivers found: needed for a real board's time
// axis, and refused where a simulated board runs at another rate.
TEST(Options, BoardRateAgainstTheDrivers) {
    record::Drivers simulated = record::FindDrivers();
    record::Drivers real = simulated;
    real.cntSetLive = nullptr;  // a driver without the simulator's controls
    real.cntSetWave = nullptr;
    struct Case {
        const record::Drivers* drivers;
        std::vector<std::string> args;
        const char* refusal;  // null: accepted
    } cases[] = {
        {&real, {"--counter", "1:2"}, "give --board-rate HZ"},
        {&real, {"--counter", "1:2", "--board-rate", "2500"}, nullptr},
        {&real, {"--counter", "1:2", "--rate", "2500", "--board-rate", "2500"}, "--rate is for the simulated"},
        {&simulated, {"--counter", "1:2"}, nullptr},
        {&simulated, {"--counter", "1:2", "--rate", "2500", "--board-rate", "2500"}, nullptr},
        {&simulated, {"--counter", "1:2", "--board-rate", "2500"}, "disagrees with the simulated board's --rate"},
        {&simulated, {"--dio", "2", "--board-rate", "1000000"}, "disagrees with the simulated board's --dio-rate"},
    };
    for (const Case& c : cases) {
        record::Options options;
        std::string error;
        ASSERT_TRUE(record::ParseOptions(c.args, options, error)) << error;
        const bool accepted = record::CheckAgainstDrivers(options, *c.drivers, error);
        if (c.refusal) {
            EXPECT_FALSE(accepted) << c.args.back();
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        } else {
            EXPECT_TRUE(accepted) << error;
        }
    }
}

// CSV rows as wide as the channels and the values make them.
TEST(CsvWriter, RowsOfManyChannelsAndTheWidestValues) {
    const std::string path = FreshFolder("csv-wide") + "/wide.csv";
    constexpr int kChannels = 64;
    std::vector<int32_t> values(2 * kChannels);
    for (int c = 0; c < kChannels; ++c) {
        values[c] = INT32_MIN + c;
        values[kChannels + c] = INT32_MAX - c;
    }
    record::CsvWriter csv;
    ASSERT_TRUE(csv.Create(path, kChannels, 1));
    ASSERT_TRUE(csv.Write(values.data(), 2, 4294967295u));
    ASSERT_TRUE(csv.Finish());
    std::istringstream lines(ReadText(path));
    std::string header, row0, row1;
    std::getline(lines, header);
    std::getline(lines, row0);
    std::getline(lines, row1);
    std::string want0 = "4294967295", want1 = "4294967296";
    for (int c = 0; c < kChannels; ++c) {
        want0 += "," + std::to_string(values[c]);
        want1 += "," + std::to_string(values[kChannels + c]);
    }
    EXPECT_EQ(row0, want0);
    EXPECT_EQ(row1, want1);
    EXPECT_EQ(csv.Rows(), 2u);
}

} // namespace
