// One command-line dialect for every tool: "--name value" and
// "--name=value", each option at most once unless it is made repeatable, a
// value that looks like an option taken for a forgotten value. Each option
// is one row of a table that parses it, checks it against its limits and
// prints its usage line, so a limit is stated in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkaron_tools {

// One option. Made by the functions below; the setters add to the row.
struct Option {
    std::string name;      // "--rate"
    std::string valueName; // "R"; empty for a flag
    std::string help;      // what it is, without its limits
    std::string limits;    // "10..10000000", made from the limits
    std::string defaultText;
    bool repeatable = false;
    bool* given = nullptr; // set when the option is on the command line
    std::vector<std::string> notes; // lines after its text (a combined limit)
    // Checks `value` and stores it; false with `problem` (a text that
    // follows the option's name) when it is refused.
    std::function<bool(const std::string& value, std::string& problem)> take;

    Option& Default(std::string text) { defaultText = std::move(text); return *this; }
    Option& Repeatable() { repeatable = true; return *this; }
    Option& Note(std::string text) { notes.push_back(std::move(text)); return *this; }
    Option& Given(bool& flag) { given = &flag; return *this; }
};

using OptionTable = std::vector<Option>;

// A range of whole numbers, named as its value is ("ID"), with at most one
// value inside it refused too, and why ("which marks a free entry").
struct Half {
    std::string name;
    int64_t min, max;
    std::optional<int64_t> refused{};
    std::string why{};
};

// A board's device id as the library takes it: any 16-bit value but -1,
// which marks a free entry of its board table.
inline Half DeviceId() {
    return {"ID", -32768, 32767, -1, "which the library keeps for a free entry of its board table"};
}
// The channels a tool samples of a counter board.
constexpr int64_t kMaxCounterChannels = 64;

// A flag: present or not; "--flag=value" is refused.
Option Flag(const std::string& name, const std::string& help, bool& target);
// A whole number within [min, max].
Option Integer(const std::string& name, const std::string& valueName, const std::string& help, int64_t min,
               int64_t max, std::function<void(int64_t)> store);
// A whole number of `range` (its name the value's).
Option Integer(const std::string& name, const Half& range, const std::string& help,
               std::function<void(int64_t)> store);
template <typename T>
Option Integer(const std::string& name, const std::string& valueName, const std::string& help, int64_t min,
               int64_t max, T& target) {
    Option o = Integer(name, valueName, help, min, max, [&target](int64_t v) { target = static_cast<T>(v); });
    o.defaultText = std::to_string(static_cast<int64_t>(target));
    return o;
}
// A finite number within [min, max].
Option Number(const std::string& name, const std::string& valueName, const std::string& help, double min,
              double max, std::function<void(double)> store);
Option Number(const std::string& name, const std::string& valueName, const std::string& help, double min,
              double max, double& target);
// One of `choices`.
Option Choice(const std::string& name, const std::string& valueName, const std::string& help,
              const std::vector<std::string>& choices, std::string& target);
// A comma-separated list of `choices` ("a,b"), each at most once.
Option ChoiceList(const std::string& name, const std::string& valueName, const std::string& help,
                  const std::vector<std::string>& choices, std::vector<std::string>& target);
// A file or folder name: not empty, and no part ending in a space or a
// dot, holding a character Windows refuses in a name, or naming a device
// (CON, NUL, COM1 ...).
Option PathName(const std::string& name, const std::string& valueName, const std::string& help,
                std::string& target);
// Two whole numbers "A:B" ("--counter ID:CHANNELS"); each half is checked
// and named on its own. With `secondOptional`, "A" alone passes
// `secondDefault` as B.
Option IntegerPair(const std::string& name, const std::string& help, const Half& first, const Half& second,
                   std::function<void(int64_t, int64_t)> store, bool secondOptional = false,
                   int64_t secondDefault = 0);

// Parses `args` (the arguments after the program name) against `table`.
// False with `error` naming the option and what is wrong with it.
bool ParseOptions(const OptionTable& table, const std::vector<std::string>& args, std::string& error);
// The same for this program's own command line, read as UTF-8.
bool ParseCommandLine(const OptionTable& table, std::string& error);

// The usage text: "Usage: PROGRAM " and the synopsis wrapped within 79
// columns, `intro` (paragraphs, wrapped), the table's lines with their
// limits and defaults, and `epilogue` (wrapped the same way).
std::string UsageText(const std::string& program, const OptionTable& table, const std::string& intro,
                      const std::string& epilogue);
// The table's lines alone.
std::string OptionLines(const OptionTable& table);
// "[--seconds S] [--rate R] ...", one bracket an option.
std::string Synopsis(const OptionTable& table);

// Parsing of single values, the whole text or nothing.
bool ParseInteger(const std::string& text, int64_t& value);
bool ParseNumber(const std::string& text, double& value);
// A number as a limit is written: integers without a fraction or exponent.
std::string LimitText(double value);
// Why `path` cannot name a file or folder on Windows, or empty when it can.
std::string PathNameProblem(const std::string& path);

} // namespace velkaron_tools
