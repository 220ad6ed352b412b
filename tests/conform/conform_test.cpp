// The conformance kit against the simulated boards, in one process: every
// check passes on the plain boards, each quirk makes its own check (and only
// it) differ, an interruption stops and releases the boards, and the
// options refuse what they must.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "boardsim.h"
#include "conform_options.h"
#include "conform_position.h"
#include "conform_run.h"
#include "conform_session.h"

namespace {

constexpr int16_t kCounterId = 11;
constexpr int16_t kDioId = 12;

conform::Options KitOptions(bool counter, bool dio, const std::string& out) {
    conform::Options o;
    o.counter = counter;
    o.counterId = kCounterId;
    o.channels = 3;
    o.dio = dio;
    o.dioId = kDioId;
    o.out = "conform-test-out\\" + out;
    o.record = false;
    return o;
}

std::set<std::string> WithResult(const conform::Report& r, conform::Result result) {
    std::set<std::string> names;
    for (const conform::Check& c : r.checks)
        if (c.result == result) names.insert(c.def->name);
    return names;
}

// Nothing the kit started is left: no clock, no transfer, no registration.
void ExpectBoardsLeftAlone() {
    EXPECT_EQ(CntSim_IsSampling(kCounterId), 0);
    EXPECT_EQ(DioSim_IsRunning(kDioId, 1), 0);
    EXPECT_EQ(DioSim_IsRunning(kDioId, 2), 0);
    HMODULE velkaron = GetModuleHandleA("Velkaron.dll");
    ASSERT_NE(velkaron, nullptr);
    auto getWinHandle = reinterpret_cast<int32_t (*)(int16_t, HWND*)>(
        reinterpret_cast<void*>(GetProcAddress(velkaron, "Velkaron_GetWinHandle")));
    ASSERT_NE(getWinHandle, nullptr);
    HWND window = nullptr;
    EXPECT_EQ(getWinHandle(kCounterId, &window), Velkaron_ErrNotRegistered);
    EXPECT_EQ(getWinHandle(kDioId, &window), Velkaron_ErrNotRegistered);
}

void ResetBoards(uint32_t quirks) {
    CntSim_Reset();
    DioSim_Reset();
    CntSim_SetQuirks(quirks);
    DioSim_SetQuirks(quirks);
}

int RunKit(const conform::Options& o, conform::Report& report) {
    conform::Interrupt none;
    return conform::RunKit(o, report, false, none);
}

struct QuirkCase {
    const char* name;
    uint32_t quirk;
    bool counter, dio;
    const char* differs; // the one check that must differ; null: none
    const char* seen = nullptr; // part of what its report must say it saw
};

class KitAgainstQuirk : public ::testing::TestWithParam<QuirkCase> {};

TEST_P(KitAgainstQuirk, OnlyTheMatchingCheckDiffers) {
    const QuirkCase& q = GetParam();
    ResetBoards(q.quirk);
    conform::Report report;
    const int code = RunKit(KitOptions(q.counter, q.dio, q.name), report);
    ResetBoards(0);

    const std::set<std::string> differs = WithResult(report, conform::Result::Differs);
    std::string all;
    for (const conform::Check& c : report.checks)
        all += std::string(c.def->name) + ": " + conform::ResultName(c.result) + " - " + c.seen + "\n";
    if (q.differs) {
        EXPECT_EQ(differs, std::set<std::string>{q.differs}) << all;
        EXPECT_EQ(code, conform::kExitDiffers);
    } else {
        EXPECT_TRUE(differs.empty()) << all;
        EXPECT_EQ(code, conform::kExitPass) << all;
    }
    // Every other check ran and passed: none skipped, none left out.
    EXPECT_EQ(WithResult(report, conform::Result::Pass).size() + differs.size(), report.checks.size())
        << all;
    ExpectBoardsLeftAlone();

    // The report as a user reads it: lines within 79 columns, and a
    // difference with what was expected and seen and what depends on it.
    const std::string text = conform::ReportText(report);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
    if (q.differs) {
        const size_t at = text.find(std::string("differs  ") + q.differs);
        ASSERT_NE(at, std::string::npos) << text;
        for (const char* part : {"\n  expected: ", "\n  seen:     ", "\n  depends:  "})
            EXPECT_NE(text.find(part, at), std::string::npos) << part << text;
    }
    for (const conform::Check& c : report.checks)
        if (q.seen && q.differs && c.def->name == std::string(q.differs))
            EXPECT_NE(c.seen.find(q.seen), std::string::npos) << c.seen;
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, KitAgainstQuirk,
    ::testing::Values(QuirkCase{"plain", 0, true, true, nullptr},
                      QuirkCase{"refused_rung", BSIM_QUIRK_REFUSE_LARGEST_BUFFER, true, false,
                                "counter.ladder"},
                      QuirkCase{"pointer_lag", BSIM_QUIRK_POINTER_LAGS_COUNT, true, false,
                                "counter.write_pointer"},
                      QuirkCase{"count_restart", BSIM_QUIRK_COUNT_RESTARTS, true, false,
                                "counter.restart"},
                      QuirkCase{"shifted_notify", BSIM_QUIRK_SHIFTED_COUNT_NOTIFY, true, false,
                                "counter.notify_sampling_count", "is not a multiple of n"},
                      QuirkCase{"late_stop", BSIM_QUIRK_LATE_STOP, true, false,
                                "counter.stop_final", "frames written after the stop answered"},
                      QuirkCase{"timer_in_tens", BSIM_QUIRK_TIMER_IN_TENS, true, false,
                                "counter.notify_timer"},
                      QuirkCase{"stop_notify_last_frame", BSIM_QUIRK_STOP_NOTIFY_LAST_FRAME, true,
                                false, "counter.notify_sampling_stop"},
                      QuirkCase{"pointer_kept", BSIM_QUIRK_POINTER_KEPT, true, false,
                                "counter.new_buffer"},
                      QuirkCase{"count_up_early", BSIM_QUIRK_COUNT_UP_EARLY, true, false,
                                "counter.notify_count_up"},
                      QuirkCase{"carry_borrow_swapped", BSIM_QUIRK_CARRY_BORROW_SWAPPED, true,
                                false, "counter.notify_error_carry"},
                      QuirkCase{"refuse_largest_input", BSIM_QUIRK_REFUSE_LARGEST_INPUT, false,
                                true, "dio.ladder"},
                      QuirkCase{"input_pointer_lags", BSIM_QUIRK_INPUT_POINTER_LAGS, false, true,
                                "dio.input_position"},
                      QuirkCase{"input_late_stop", BSIM_QUIRK_INPUT_LATE_STOP, false, true,
                                "dio.input_stop_final"},
                      QuirkCase{"shifted_input_notify", BSIM_QUIRK_SHIFTED_INPUT_NOTIFY, false,
                                true, "dio.notify_count", ": 1 below the multiple"},
                      QuirkCase{"copy_ends_early", BSIM_QUIRK_COPY_ENDS_EARLY, false, true,
                                "dio.output_repetitions"},
                      QuirkCase{"output_end_as_stop", BSIM_QUIRK_OUTPUT_END_AS_STOP, false, true,
                                "dio.notify_transfer"},
                      QuirkCase{"edge_halves_swapped", BSIM_QUIRK_EDGE_HALVES_SWAPPED, false, true,
                                "dio.edges"},
                      QuirkCase{"stop_number_late", BSIM_QUIRK_STOP_NUMBER_LATE, false, true,
                                "dio.output_stop_number"}),
    [](const ::testing::TestParamInfo<QuirkCase>& info) { return std::string(info.param.name); });

// What the console control handler does on Ctrl-C, while a check waits:
// the boards stop at once, the run ends with the interrupted code, the
// boards are released and the checks not reached say so.
TEST(Kit, InterruptStopsAndReleasesTheBoards) {
    ResetBoards(0);
    conform::Interrupt interrupt;
    std::thread ctrlC([&interrupt] {
        // Into the counter's runs, well before the kit would end.
        for (int ms = 0; ms < 10000 && CntSim_IsSampling(kCounterId) == 0; ++ms) Sleep(1);
        Sleep(200);
        interrupt.Request();
        EXPECT_EQ(CntSim_IsSampling(kCounterId), 0);
    });
    conform::Report report;
    const int code = conform::RunKit(KitOptions(true, true, "interrupted"), report, false, interrupt);
    ctrlC.join();
    EXPECT_EQ(code, conform::kExitInterrupted);
    EXPECT_TRUE(report.interrupted);
    const std::set<std::string> notRun = WithResult(report, conform::Result::NotRun);
    EXPECT_TRUE(notRun.count("dio.ladder")) << "the digital I/O board is not begun after Ctrl-C";
    for (const conform::Check& c : report.checks) {
        if (c.result == conform::Result::NotRun) {
            EXPECT_EQ(c.seen, "interrupted") << c.def->name;
        }
    }
    ExpectBoardsLeftAlone();
    ResetBoards(0);
}

// A driver whose start answers 0 but never samples (one waiting for a
// trigger, say): the check gives up (the test ending at all shows it is
// bounded), saying so, and the checks that need frames are not run.
TEST(Kit, AStartThatNeverSamplesEndsWithinTheLimit) {
    ResetBoards(0);
    // No clock: the simulated board stays in deterministic mode and writes
    // nothing unless told to.
    conform::Options o = KitOptions(true, false, "never_samples");
    o.simRate = 0.0;
    conform::Report report;
    const int code = RunKit(o, report);
    ResetBoards(0);
    EXPECT_EQ(code, conform::kExitDiffers);
    ASSERT_GE(report.checks.size(), 3u);
    const conform::Check& followed = report.checks[1];
    EXPECT_STREQ(followed.def->name, "counter.write_pointer");
    EXPECT_EQ(followed.result, conform::Result::Differs);
    EXPECT_NE(followed.seen.find("did not change"), std::string::npos) << followed.seen;
    for (size_t i = 2; i < report.checks.size(); ++i) {
        EXPECT_EQ(report.checks[i].result, conform::Result::NotRun) << report.checks[i].def->name;
        EXPECT_NE(report.checks[i].seen.find("did not move"), std::string::npos);
    }
    ExpectBoardsLeftAlone();
}

// The wait before a buffer is freed, against drivers that write on after
// their stop: one that comes to rest is waited for and where it rests is
// seen; one that never does is given up on (and its buffer kept).
TEST(Kit, WaitsForALateWriterUntilItRests) {
    conform::Interrupt interrupt;
    conform::StallWatch stalls;
    const conform::Waits waits(interrupt, stalls);
    struct Case {
        uint32_t movesFor; // readings that move; after them it stays put
        bool quiet;
    };
    for (const Case c : {Case{0, true}, Case{200, true}, Case{UINT32_MAX, false}}) {
        uint32_t reads = 0;
        const conform::ReadPosition read = [&](conform::Position& p) {
            reads += reads < c.movesFor ? 1 : 0;
            p.count = reads;
            p.writePointer = reads % 1000;
            return 0;
        };
        // A writer that comes to rest is given all the time it takes, so the
        // machine's speed cannot cut it short; only the endless one meets
        // the limit.
        const double limit = c.quiet ? 120.0 : 0.5;
        const conform::Quiet q = conform::WaitQuiet(read, conform::Position{}, waits, limit);
        EXPECT_EQ(q.quiet, c.quiet) << c.movesFor;
        if (c.quiet) EXPECT_EQ(q.last.count, c.movesFor) << "where it came to rest";
    }
}

struct OptionCase {
    std::vector<std::string> args;
    const char* error; // part of the message; null: accepted
};

TEST(KitOptions, RefusesWhatItMust) {
    const OptionCase cases[] = {
        {{}, "name a board"},
        {{"--counter"}, "--counter needs a value"},
        {{"--counter", "--dio"}, "got the option '--dio'"},
        {{"--counter", "x"}, "--counter"},
        {{"--counter", "1:0"}, "CHANNELS must be a whole number from 1 to 64"},
        {{"--counter", "1:65"}, "CHANNELS must be a whole number from 1 to 64"},
        {{"--counter", "1:"}, "CHANNELS"},
        {{"--counter", "32768:2"}, "ID must be a whole number from -32768 to 32767"},
        {{"--dio", "32768"}, "--dio must be a whole number from -32768 to 32767"},
        // -1 marks a free entry of the library's board table: no board has it.
        {{"--counter", "-1:2"}, "--counter -1:2: ID must not be -1, which the library keeps for a free entry"},
        {{"--dio", "-1"}, "--dio must not be -1, which the library keeps for a free entry"},
        {{"--dio=-0001"}, "--dio must not be -1"},
        {{"--counter", "-2", "--dio", "0"}, nullptr},
        {{"--counter", "4", "--dio", "4"}, "different ids"},
        {{"--dio", "2", "--sim-rate", "999"}, "--sim-rate"},
        {{"--dio", "2", "--sim-rate", "1e9"}, "--sim-rate"},
        {{"--dio", "2", "--record", "a", "--no-record"}, "exclude each other"},
        {{"--dio", "2", "--frames", "3"}, "unknown option '--frames'"},
        {{"--counter", "1", "--dio", "2", "--counter", "3"}, "--counter is given twice"},
        {{"--dio", "2", "--out", "a", "--out", "b"}, "--out is given twice"},
        {{"--dio", "2", "--out", "a "}, "ends in a space"},
        {{"--counter", "-7:64", "--dio", "32767", "--out", "r", "--sim-rate", "5000"}, nullptr},
        {{"--dio=-32768", "--no-record", "--out=caf\xc3\xa9"}, nullptr},
    };
    for (const OptionCase& c : cases) {
        conform::Options o;
        std::string error;
        const bool ok = conform::ParseOptions(c.args, o, error);
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        if (c.error) {
            EXPECT_FALSE(ok) << line;
            EXPECT_NE(error.find(c.error), std::string::npos) << line << "-> " << error;
        } else {
            EXPECT_TRUE(ok) << line << "-> " << error;
        }
    }
    conform::Options o;
    std::string error;
    ASSERT_TRUE(conform::ParseOptions({"--counter", "-7:64", "--dio", "32767", "--record=r.vtap"},
                                      o, error))
        << error;
    EXPECT_EQ(o.counterId, -7);
    EXPECT_EQ(o.channels, 64);
    EXPECT_EQ(o.dioId, 32767);
    EXPECT_EQ(conform::RecordingPath(o), "r.vtap");
    // The usage states the id's limits, the refused value with them (its
    // lines joined, wherever the wrap broke them).
    std::string usage;
    for (char c : conform::Usage())
        if (!(c == ' ' || c == '\n') || (!usage.empty() && usage.back() != ' ')) usage += c == '\n' ? ' ' : c;
    EXPECT_NE(usage.find("--counter ID[:CHANNELS] counter board ID and the channels it samples, ID "
                         "-32768..32767 but -1,"),
              std::string::npos)
        << usage;
    EXPECT_NE(usage.find("--dio ID digital I/O board ID (its outputs are driven), -32768..32767 but -1"),
              std::string::npos)
        << usage;
    ASSERT_TRUE(conform::ParseOptions({"--counter", "5"}, o, error)) << error;
    EXPECT_EQ(o.channels, 1);
    EXPECT_TRUE(o.record);
}

} // namespace
