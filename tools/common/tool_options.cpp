/*
 * Parses a tool's command line against a table of options and prints help from the same table. The
 * builder functions make the rows: names and limits for the help, and a take function that checks
 * a value and stores it or hands back a problem. ParseOptions finds the row for each argument,
 * calls take and puts the option's name before the problem, so problems are worded to follow a
 * name. Values are stored as arguments are met, so those before a bad one have already been stored
 * when parsing fails. Rows that hold a reference to the caller's variable need it to outlive them.
 */
#include "tool_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tool_output.h"
#include "unicode_names.h"

namespace velkaron_tools {

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string WholeRange(int64_t min, int64_t max) {
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

// "a, b or c"
std::string Listing(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

bool Contains(const std::vector<std::string>& items, const std::string& item) {
    for (const std::string& i : items)
        if (i == item) return true;
    return false;
}

// CON, NUL, COM1, LPT3.txt ...: names Windows keeps for its devices,
// whatever follows the first dot.
bool IsDeviceName(const std::string& part) {
    // Without a dot, find gives npos and the whole part is the stem; "nul.tar.gz" gives "nul",
    // compared in upper case.
    std::string stem = part.substr(0, part.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    // Exactly one digit from 1 to 9 makes a device: COM1 is refused, while COM0 and COM10 pass.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// "1..8", "-32768..32767 but -1"
std::string RangeText(const Half& range) {
    return std::to_string(range.min) + ".." + std::to_string(range.max) +
           (range.refused ? " but " + std::to_string(*range.refused) : "");
}

// Why `text` is no value of `range` ("must be a whole number from 1 to 8,
// got 'x'"); empty when it is one, held in `value`.
std::string RangeProblem(const std::string& text, const Half& range, int64_t& value) {
    // The order matters: value is compared only once ParseInteger has set it. A number out of
    // range still ends up in value, so callers may use it only when the returned text is empty.
    if (!ParseInteger(text, value) || value < range.min || value > range.max)
        return "must be " + WholeRange(range.min, range.max) + ", got " + Quoted(text);
    if (range.refused && value == *range.refused) return "must not be " + std::to_string(value) + ", " + range.why;
    return {};
}

// Checks one half of a pair; `problem` names it.
bool TakeHalf(const std::string& text, const Half& half, int64_t& value, std::string& problem) {
    const std::string why = RangeProblem(text, half, value);
    if (why.empty()) return true;
    problem = half.name + " " + why;
    return false;
}

const Option* Find(const OptionTable& table, const std::string& name) {
    // The pointer returned leads into the table, so it holds only while the table is left
    // unchanged.
    for (const Option& o : table)
        if (o.name == name) return &o;
    return nullptr;
}

// The value of the option at args[i]: after its "=", or the next argument.
bool TakeValue(const Option& option, const std::vector<std::string>& args, size_t& i, bool inlineGiven,
               std::string& value, std::string& error) {
    // The text after "=" is already in value, even if empty. This form skips the check for "--"
    // below, so "--out=--x" can pass a value that starts with two dashes.
    if (inlineGiven) return true;
    if (i + 1 >= args.size()) {
        error = option.name + " needs a value";
        return false;
    }
    // Moves the caller's index too, so that its loop does not read the value as the next option.
    value = args[++i];
    // Only two dashes count as an option here; a single one passes, so that "-5" can be a value.
    if (value.compare(0, 2, "--") == 0) {
        // "--out --seconds 2": the value was forgotten.
        error = option.name + " needs a value, got the option " + Quoted(value);
        return false;
    }
    return true;
}

// A row with its names, help and limits; its check is set by the caller.
Option Row(const std::string& name, const std::string& valueName, const std::string& help,
           const std::string& limits = "") {
    Option o;
    o.name = name;
    o.valueName = valueName;
    o.help = help;
    o.limits = limits;
    return o;
}

std::string Label(const Option& o) { return "  " + o.name + (o.valueName.empty() ? "" : " " + o.valueName); }

std::string HelpText(const Option& o) {
    std::string text = o.help;
    // Joins what there is: help "port", limits "1..8" and default "2" give "port, 1..8 (default
    // 2)".
    if (!o.limits.empty()) text += (text.empty() ? "" : ", ") + o.limits;
    if (!o.defaultText.empty()) text += " (default " + o.defaultText + ")";
    return text;
}

} // namespace

bool ParseInteger(const std::string& text, int64_t& value) {
    // strtoll would itself skip leading blanks and accept a plus sign; both are refused here. A
    // minus sign passes.
    if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // errno catches numbers beyond 64 bits, and the end pointer catches trailing text: "0x10"
    // stops at the x in base 10 and is refused. value stays untouched on failure.
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    value = v;
    return true;
}

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite refuses; "1e999" sets errno. Unlike
    // ParseInteger, a leading plus is accepted.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

std::string LimitText(double value) {
    char text[40];
    // Whole values below 1e15 print in full, so 2000000 stays "2000000" and 0.5 gives "0.5"; from
    // 1e15 on the short form is used, as in "1e+15".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string PathNameProblem(const std::string& path) {
    if (path.empty()) return "an empty name";
    size_t start = 0;
    // Runs one step past the last character, so that the last part is checked like those that end
    // at a slash.
    for (size_t i = 0; i <= path.size(); ++i) {
        const bool end = i == path.size() || path[i] == '/' || path[i] == '\\';
        if (!end) {
            const unsigned char c = static_cast<unsigned char>(path[i]);
            if (c < 0x20) return "a control character in the name";
            if (std::string("<>\"|?*").find(static_cast<char>(c)) != std::string::npos)
                return Quoted(std::string(1, static_cast<char>(c))) + " is not allowed in a name";
            // Only index 1 after a letter may hold a colon: "C:\a" passes, "ab:c" does not.
            if (c == ':' && !(i == 1 && std::isalpha(static_cast<unsigned char>(path[0]))))
                return "':' is allowed only after a drive letter";
            continue;
        }
        const std::string part = path.substr(start, i - start);
        // "." and ".." end in a dot but are real path steps, and an empty part comes from a
        // leading or doubled slash; all three pass.
        if (!part.empty() && part != "." && part != ".." && (part.back() == ' ' || part.back() == '.'))
            return Quoted(part) + " ends in " + (part.back() == ' ' ? "a space" : "a dot") +
                   ", which Windows drops from names";
        if (IsDeviceName(part)) return Quoted(part) + " is a device on Windows, not a file or folder";
        start = i + 1;
    }
    return {};
}

Option Flag(const std::string& name, const std::string& help, bool& target) {
    Option o = Row(name, "", help);
    // The assignment is also the result: take stores true and reports success.
    o.take = [&target](const std::string&, std::string&) { return target = true; };
    return o;
}

Option Integer(const std::string& name, const std::string& valueName, const std::string& help, int64_t min,
               int64_t max, std::function<void(int64_t)> store) {
    return Integer(name, Half{valueName, min, max}, help, std::move(store));
}

Option Integer(const std::string& name, const Half& range, const std::string& help,
               std::function<void(int64_t)> store) {
    Option o = Row(name, range.name, help, RangeText(range));
    // range and store are captured by value, because take runs after this function has returned.
    // store sees only values that passed the check.
    o.take = [range, store](const std::string& value, std::string& problem) {
        int64_t v = 0;
        problem = RangeProblem(value, range, v);
        if (!problem.empty()) return false;
        store(v);
        return true;
    };
    return o;
}

Option Number(const std::string& name, const std::string& valueName, const std::string& help, double min,
              double max, std::function<void(double)> store) {
    Option o = Row(name, valueName, help, LimitText(min) + ".." + LimitText(max));
    o.take = [min, max, store](const std::string& value, std::string& problem) {
        double v = 0;
        if (!ParseNumber(value, v) || v < min || v > max) {
            problem = "must be a number from " + LimitText(min) + " to " + LimitText(max) + ", got " + Quoted(value);
            return false;
        }
        store(v);
        return true;
    };
    return o;
}

Option Number(const std::string& name, const std::string& valueName, const std::string& help, double min,
              double max, double& target) {
    // The default shown is read from target now, so target must hold it before the row is built.
    Option o = Number(name, valueName, help, min, max, [&target](double v) { target = v; });
    o.defaultText = LimitText(target);
    return o;
}

Option Choice(const std::string& name, const std::string& valueName, const std::string& help,
              const std::vector<std::string>& choices, std::string& target) {
    Option o = Row(name, valueName, help, Listing(choices));
    o.defaultText = target;
    // The choices are copied into the row, while target is written through a reference, and only
    // after the value has matched one of them exactly, including case.
    o.take = [choices, &target](const std::string& value, std::string& problem) {
        if (!Contains(choices, value)) {
            problem = "must be " + Listing(choices) + ", got " + Quoted(value);
            return false;
        }
        target = value;
        return true;
    };
    return o;
}

Option ChoiceList(const std::string& name, const std::string& valueName, const std::string& help,
                  const std::vector<std::string>& choices, std::vector<std::string>& target) {
    Option o = Row(name, valueName, help, "any of " + Listing(choices));
    o.take = [choices, &target](const std::string& value, std::string& problem) {
        // Items are gathered here first, so that a bad one leaves target as it was.
        std::vector<std::string> items;
        for (size_t start = 0;;) {
            const size_t comma = value.find(',', start);
            // For "a,b" the first pass takes "a" and sets start to 2; the second finds no comma,
            // takes the rest, "b", and ends the loop. In "a," the last item is empty and is looked
            // up like the others.
            const std::string item = value.substr(start, comma == std::string::npos ? comma : comma - start);
            if (!Contains(choices, item)) {
                problem = Quoted(item) + " is none of " + Listing(choices);
                return false;
            }
            if (Contains(items, item)) {
                problem = Quoted(item) + " is listed twice";
                return false;
            }
            items.push_back(item);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        target = items;
        return true;
    };
    return o;
}

Option PathName(const std::string& name, const std::string& valueName, const std::string& help,
                std::string& target) {
    Option o = Row(name, valueName, help);
    o.defaultText = target;
    o.take = [&target](const std::string& value, std::string& problem) {
        const std::string why = PathNameProblem(value);
        if (!why.empty()) {
            // The part at fault is named; when it is the whole name, once.
            const bool whole = why.compare(0, value.size() + 2, Quoted(value)) == 0;
            // For the value "NUL" the reason already begins with 'NUL' and stands alone; for
            // "out/NUL" it names only the part, so the whole value goes in front.
            problem = value.empty() ? "needs a name" : whole ? why : Quoted(value) + ": " + why;
            return false;
        }
        target = value;
        return true;
    };
    return o;
}

Option IntegerPair(const std::string& name, const std::string& help, const Half& first, const Half& second,
                   std::function<void(int64_t, int64_t)> store, bool secondOptional, int64_t secondDefault) {
    // An optional second half shows in brackets: halves named "x" and "y" give "x[:y]", otherwise
    // "x:y".
    Option o = Row(name, first.name + (secondOptional ? "[:" + second.name + "]" : ":" + second.name), help,
                   first.name + " " + RangeText(first) + ", " + second.name + " " + RangeText(second));
    const std::string form = o.valueName;
    o.take = [=](const std::string& value, std::string& problem) {
        const size_t colon = value.find(':');
        if (colon == std::string::npos && !secondOptional) {
            problem = "takes " + form + ", got " + Quoted(value);
            return false;
        }
        // b keeps secondDefault when there is no colon, and that default is not checked against
        // the range.
        int64_t a = 0, b = secondDefault;
        std::string why;
        // "3:4" checks both halves and "3" only the first. "3:" fails, since the empty text after
        // the colon is no number. store runs only when every half given has passed.
        if (!TakeHalf(value.substr(0, colon), first, a, why) ||
            (colon != std::string::npos && !TakeHalf(value.substr(colon + 1), second, b, why))) {
            problem = value + ": " + why;
            return false;
        }
        store(a, b);
        return true;
    };
    return o;
}

bool ParseOptions(const OptionTable& table, const std::vector<std::string>& args, std::string& error) {
    std::set<std::string> given;
    for (size_t i = 0; i < args.size(); ++i) {
        // "-h" stands for "--help" only in a table that has that option; otherwise it is refused
        // below like other single-dash arguments.
        const std::string& arg = args[i] == "-h" && Find(table, "--help") ? std::string("--help") : args[i];
        if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
            error = "unknown option " + Quoted(arg) + " (options start with --)";
            return false;
        }
        if (arg.compare(0, 2, "--") != 0) {
            error = "unexpected argument " + Quoted(arg) + " (every value follows its option)";
            return false;
        }
        // Only the first "=" splits: "--out=a=b" is the option --out with the value "a=b".
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* option = Find(table, name);
        if (!option) {
            error = "unknown option " + Quoted(name);
            return false;
        }
        // insert reports false for a name already in the set, so a repeat is caught before its
        // value is taken.
        if (!given.insert(name).second && !option->repeatable) {
            error = name + " is given twice";
            return false;
        }
        std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
        // An empty valueName marks a flag. "--flag=" is refused too, because the "=" counts and
        // not the text after it.
        if (option->valueName.empty() && equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        if (!option->valueName.empty() && !TakeValue(*option, args, i, equals != std::string::npos, value, error))
            return false;
        std::string problem;
        if (!option->take(value, problem)) {
            error = name + " " + problem;
            return false;
        }
        // Set only after take has accepted the value.
        if (option->given) *option->given = true;
    }
    return true;
}

bool ParseCommandLine(const OptionTable& table, std::string& error) {
    const std::vector<std::string> args = Utf8Arguments();
    // Drops the first argument, the program's name; the test keeps begin() + 1 from passing the
    // end of an empty list.
    return ParseOptions(table, std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()), error);
}

std::string Synopsis(const OptionTable& table) {
    std::string text;
    for (const Option& o : table)
        text += (text.empty() ? "[" : " [") + o.name + (o.valueName.empty() ? "" : " " + o.valueName) + "]";
    return text;
}

std::string OptionLines(const OptionTable& table) {
    // The help column: after the longest label, at most at column 24.
    size_t column = 0;
    // The 2 is the smallest gap between a label and its help. A longest label of 14 columns puts
    // the help at column 16; one of 30 would give 32, which is cut to 24.
    for (const Option& o : table) column = std::max(column, DisplayWidth(Label(o)) + 2);
    column = std::min<size_t>(column, 24);
    std::string text;
    for (const Option& o : table) {
        const std::string label = Label(o);
        const size_t width = DisplayWidth(label);
        std::string help = HelpText(o);
        for (const std::string& note : o.notes) help += "\n" + note;
        // Wrapped to the width left of the line, without indent; the loop below adds the column's
        // blanks after each line break.
        const std::string wrapped = Wrap(help, kLineWidth - column, 0);
        text += label;
        // With column 24, a label 22 wide keeps its help on the same line after two blanks, while
        // one 23 wide sends it to the next line.
        if (width + 2 > column)
            text += "\n" + std::string(column, ' ');
        else
            text += std::string(column - width, ' ');
        for (char c : wrapped) text += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
        text += "\n";
    }
    return text;
}

std::string UsageText(const std::string& program, const OptionTable& table, const std::string& intro,
                      const std::string& epilogue) {
    // The 7 is the width of "Usage: ".
    std::string text = Wrap("Usage: " + program + " " + Synopsis(table), kLineWidth, 7) + "\n";
    if (!intro.empty()) text += "\n" + Wrap(intro, kLineWidth, 0) + "\n";
    text += "\n" + OptionLines(table);
    if (!epilogue.empty()) text += "\n" + Wrap(epilogue, kLineWidth, 0) + "\n";
    return text;
}

} // namespace velkaron_tools
