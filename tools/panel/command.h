// The panel's commands: one JSON object in, one validated action out, or a
// clear refusal naming the field. Nothing here touches a board, so a
// refused command changes nothing. Plain C++ (the native lane fuzzes it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace panel {

enum class Verb {
    Register, Release,
    CounterSetup, CounterStart, CounterStop, CounterTeardown,
    InputSetup, InputStart, InputStop, InputTeardown,
    OutputSetup, OutputStart, OutputStop, OutputTeardown,
    RecordStart, RecordStop
};
enum class BoardKind { Counter, Dio };
enum class RingPolicy { StopWhenFull, Overwrite };

// Ranges of the commands' values.
constexpr int kMaxBoardId = 255;
constexpr int kMaxChannels = 8;
constexpr std::uint32_t kMaxRingFrames = 1u << 26;
constexpr std::uint64_t kMaxRingBytes = 256ull << 20;
constexpr double kMaxCounterRate = 50e6;         // frames/s
constexpr double kMaxCounterValues = 200e6;      // frames/s x channels
constexpr double kMaxDioRate = 50e6;             // values/s
constexpr std::size_t kMaxPattern = 16384;
constexpr std::uint32_t kMaxCount31 = 0x7FFFFFFFu;
constexpr std::size_t kMaxNesting = 16;

struct Action {
    Verb verb = Verb::Register;
    std::string session;
    std::int16_t board = 0;
    BoardKind kind = BoardKind::Counter;       // register
    int channels = 8;                          // counter.setup
    std::uint32_t ringFrames = 0;              // 0: one second at the rate
    RingPolicy policy = RingPolicy::StopWhenFull;
    double rate = 0;                           // 0: the verb's default
    std::uint32_t markEvery = 0;               // 0: one event a second
    std::vector<std::uint32_t> pattern;        // output.setup
    std::uint32_t framesPerRepetition = 0;     // 0: the pattern's length
    std::uint32_t repetitions = 0;             // 0: until stopped
    std::string folder;                        // record.start
};

struct CommandError {
    std::string error;   // bad_json, unknown_command, missing_value, bad_value
    std::string message;
    std::string field;   // the field at fault, if one
};

// Parses and checks `body`. False with `error` filled on any fault.
bool ParseCommand(std::string_view body, Action& action, CommandError& error);

// The command's name ("counter.setup") and the action as a command object
// that ParseCommand takes back to the same action.
const char* VerbName(Verb verb);
nlohmann::json ToJson(const Action& action);

// The defaults a set-up gets for values it left out.
double DefaultRate(Verb setup);
std::uint32_t DefaultRingFrames(const Action& setup);

} // namespace panel
