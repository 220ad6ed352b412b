/*
 * Turns the JSON body of one command into a checked Action with its defaults filled in, and writes
 * an Action back as JSON. ParseCommand screens the nesting, parses, finds the verb in a table,
 * lets Common check the fields shared by all commands and then Fields those of the verb. The
 * helpers return false once they have filled the CommandError, so the first failure ends the parse
 * and leaves the Action partly filled. Order matters: the default rate depends on the verb, and
 * the ring size on the channels and the rate.
 */
#include "command.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace panel {

namespace {

using nlohmann::json;

// One row per command. Common refuses a key that is missing from `fields` before Fields runs, so a
// new field must be listed here as well as read there.
struct VerbInfo {
    const char* name;
    Verb verb;
    std::vector<const char*> fields; // besides command, session and board
};

const std::vector<VerbInfo>& Verbs() {
    static const std::vector<VerbInfo> verbs = {
        {"register", Verb::Register, {"kind"}},
        {"release", Verb::Release, {}},
        {"counter.setup", Verb::CounterSetup, {"channels", "ring_frames", "policy", "rate", "mark_every"}},
        {"counter.start", Verb::CounterStart, {}},
        {"counter.stop", Verb::CounterStop, {}},
        {"counter.teardown", Verb::CounterTeardown, {}},
        {"input.setup", Verb::InputSetup, {"ring_frames", "policy", "rate"}},
        {"input.start", Verb::InputStart, {}},
        {"input.stop", Verb::InputStop, {}},
        {"input.teardown", Verb::InputTeardown, {}},
        {"output.setup", Verb::OutputSetup, {"pattern", "frames_per_repetition", "repetitions", "rate"}},
        {"output.start", Verb::OutputStart, {}},
        {"output.stop", Verb::OutputStop, {}},
        {"output.teardown", Verb::OutputTeardown, {}},
        {"record.start", Verb::RecordStart, {"folder"}},
        {"record.stop", Verb::RecordStop, {}},
    };
    return verbs;
}

// Always returns false, so a check can report and leave in one statement: return Fail(...).
// `field` stays empty when the error concerns the body as a whole.
bool Fail(CommandError& e, const char* error, std::string message, std::string field = {}) {
    e.error = error;
    e.message = std::move(message);
    e.field = std::move(field);
    return false;
}

// Brackets nested deeper than kMaxNesting (outside strings): refused before
// the parser builds anything.
bool TooDeep(std::string_view body) {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (const char c : body) {
        // Brackets inside a string are text and must not count. The character after a backslash is
        // skipped, so an escaped quote does not end the string.
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Both kinds of bracket share one counter. A depth of exactly kMaxNesting still
            // passes; the next opening bracket is refused.
            if (++depth > kMaxNesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket with no opener leaves the depth at 0, as the unsigned counter
            // would wrap below it. The parser rejects such a body later.
            --depth;
        }
    }
    return false;
}

// An integer field within [low, high]; absent leaves `out` alone.
bool Integer(const json& o, const char* field, std::int64_t low, std::int64_t high, std::int64_t& out,
             CommandError& e, bool required = false) {
    // `out` must hold the default on entry, because an absent optional field succeeds without
    // writing it. `high` must not be negative, since it is also compared as unsigned. A number
    // with a fraction or exponent, such as 5.0, is a float to the parser and is refused.
    const auto it = o.find(field);
    if (it == o.end())
        return required ? Fail(e, "missing_value", std::string(field) + " is required", field) : true;
    // Compared in the type the number came in: a large unsigned value never
    // turns negative, a negative one never large.
    const bool fits = it->is_number_integer() &&
                      (it->is_number_unsigned()
                           ? it->get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
                                 static_cast<std::int64_t>(it->get<std::uint64_t>()) >= low
                           : it->get<std::int64_t>() >= low && it->get<std::int64_t>() <= high);
    if (!fits)
        return Fail(e, "bad_value",
                    std::string(field) + ": " + it->dump().substr(0, 32) + " is not an integer in " +
                        std::to_string(low) + ".." + std::to_string(high),
                    field);
    out = it->get<std::int64_t>();
    return true;
}

// Stores the index of the matching name in `out`. Callers cast that index to an enum, so the order
// of `names` must follow the enum's values. An absent optional field leaves `out` as it was.
bool Choice(const json& o, const char* field, const std::vector<const char*>& names, int& out,
            CommandError& e, bool required = false) {
    const auto it = o.find(field);
    if (it == o.end())
        return required ? Fail(e, "missing_value", std::string(field) + " is required", field) : true;
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (it->is_string() && it->get<std::string>() == names[i]) return out = static_cast<int>(i), true;
        list += std::string(i ? ", " : "") + "\"" + names[i] + "\"";
    }
    return Fail(e, "bad_value", std::string(field) + ": " + it->dump().substr(0, 64) + " is not one of " + list,
                field);
}

// Needs a.verb already set, since an absent rate takes that verb's default. Integers and floats
// are both accepted.
bool Rate(const json& o, double high, Action& a, CommandError& e) {
    const auto it = o.find("rate");
    if (it == o.end()) return a.rate = DefaultRate(a.verb), true;
    if (!it->is_number() || !(it->get<double>() >= 1 && it->get<double>() <= high))
        return Fail(e, "bad_value", "rate: " + it->dump() + " is not a number in 1.." + json(high).dump(), "rate");
    a.rate = it->get<double>();
    return true;
}

bool RingFrames(const json& o, Action& a, CommandError& e) {
    std::int64_t frames = 0;
    if (!Integer(o, "ring_frames", 1, kMaxRingFrames, frames, e)) return false;
    // 0 can only mean that the field was absent, because Integer accepts nothing below 1. The
    // default is worked out from a.channels and a.rate, so both must be set before this call.
    a.ringFrames = frames ? static_cast<std::uint32_t>(frames) : DefaultRingFrames(a);
    // Four bytes per channel and frame, multiplied in 64 bits so that a large request can't wrap
    // and slip under the limit.
    const std::uint64_t bytes = std::uint64_t{a.ringFrames} * static_cast<std::uint64_t>(a.channels) * 4;
    if (bytes > kMaxRingBytes)
        return Fail(e, "bad_value",
                    "ring_frames: " + std::to_string(a.ringFrames) + " frames of " + std::to_string(a.channels) +
                        " channels exceed the 256 MiB a ring may take",
                    "ring_frames");
    int policy = 0;
    if (!Choice(o, "policy", {"stop_when_full", "overwrite"}, policy, e)) return false;
    a.policy = static_cast<RingPolicy>(policy);
    return true;
}

bool CounterSetup(const json& o, Action& a, CommandError& e) {
    std::int64_t channels = kMaxChannels, every = 0;
    if (!Integer(o, "channels", 1, kMaxChannels, channels, e)) return false;
    a.channels = static_cast<int>(channels);
    if (!Rate(o, kMaxCounterRate, a, e)) return false;
    // Rate and channel count may each be in range and still be too much together: 8 channels at
    // 25,000,000 frames/s give exactly 200,000,000 and pass this check, while anything faster
    // fails.
    if (a.rate * a.channels > kMaxCounterValues)
        return Fail(e, "bad_value",
                    "rate: " + json(a.rate).dump() + " frames/s of " + std::to_string(a.channels) +
                        " channels exceed 200,000,000 values/s",
                    "rate");
    if (!Integer(o, "mark_every", 0, kMaxCount31, every, e)) return false;
    a.markEvery = static_cast<std::uint32_t>(every);
    return RingFrames(o, a, e);
}

bool OutputSetup(const json& o, Action& a, CommandError& e) {
    const auto it = o.find("pattern");
    if (it == o.end()) return Fail(e, "missing_value", "pattern is required", "pattern");
    if (!it->is_array() || it->empty() || it->size() > kMaxPattern)
        return Fail(e, "bad_value", "pattern: an array of 1.." + std::to_string(kMaxPattern) + " values", "pattern");
    for (const json& v : *it) {
        // The parser stores non-negative integers as unsigned, so this test alone refuses
        // negatives, floats and non-numbers before the value is read.
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 0xFFFFFFFFu)
            return Fail(e, "bad_value", "pattern: " + v.dump().substr(0, 32) + " is not a value in 0..4294967295",
                        "pattern");
        a.pattern.push_back(v.get<std::uint32_t>());
    }
    // The pattern's length is both the default and the lower bound: with 3 values, an absent field
    // gives 3 and a given 2 is refused. `low` is passed by value, so using the same variable as
    // `out` does not disturb the bound.
    std::int64_t perRepetition = static_cast<std::int64_t>(a.pattern.size()), repetitions = 0;
    if (!Integer(o, "frames_per_repetition", perRepetition, kMaxPattern, perRepetition, e) ||
        !Integer(o, "repetitions", 0, kMaxCount31, repetitions, e))
        return false;
    a.framesPerRepetition = static_cast<std::uint32_t>(perRepetition);
    a.repetitions = static_cast<std::uint32_t>(repetitions);
    return Rate(o, kMaxDioRate, a, e);
}

bool Folder(const json& o, Action& a, CommandError& e) {
    const auto it = o.find("folder");
    if (it == o.end()) return true;
    // A folder that isn't a string becomes an empty name and fails the same check as an empty
    // string. Only an absent field leaves a.folder empty.
    const std::string name = it->is_string() ? it->get<std::string>() : std::string();
    const bool ok = !name.empty() && name.size() <= 64 && name[0] != '.' &&
                    std::all_of(name.begin(), name.end(), [](char c) {
                        // The ranges are spelled out so that the result does not depend on the
                        // locale. Slash, backslash and colon are not among them, and the check on
                        // the first character excludes "." and "..".
                        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '_' || c == '.';
                    });
    if (!ok) return Fail(e, "bad_value", "folder: 1..64 of A-Z a-z 0-9 - _ . not starting with '.'", "folder");
    a.folder = name;
    return true;
}

bool Fields(const json& o, const VerbInfo& v, Action& a, CommandError& e) {
    switch (v.verb) {
    case Verb::Register: {
        int kind = 0;
        if (!Choice(o, "kind", {"counter", "dio"}, kind, e, true)) return false;
        a.kind = static_cast<BoardKind>(kind);
        return true;
    }
    case Verb::CounterSetup: return CounterSetup(o, a, e);
    // input.setup accepts no channels field, so the count is fixed at 1 here, before RingFrames
    // multiplies by it. Rate runs first because the default ring size follows from it.
    case Verb::InputSetup: return a.channels = 1, Rate(o, kMaxDioRate, a, e) && RingFrames(o, a, e);
    case Verb::OutputSetup: return OutputSetup(o, a, e);
    case Verb::RecordStart: return Folder(o, a, e);
    default: return true;
    }
}

bool Common(const json& o, const VerbInfo& v, Action& a, CommandError& e) {
    // Unknown keys are refused before any value is read, so a misspelled optional field gives an
    // error instead of silently taking its default.
    for (const auto& item : o.items()) {
        const std::string& key = item.key();
        const bool known = key == "command" || key == "session" || key == "board" ||
                           std::any_of(v.fields.begin(), v.fields.end(), [&](const char* f) { return key == f; });
        if (!known) return Fail(e, "bad_value", "\"" + key.substr(0, 32) + "\" is no field of " + v.name, key);
    }
    const auto s = o.find("session");
    if (s == o.end()) return Fail(e, "missing_value", "session is required (open /api/session)", "session");
    // Only the form is checked here: the session is not looked up. The size counts bytes, not
    // characters, for text outside ASCII.
    if (!s->is_string() || s->get<std::string>().empty() || s->get<std::string>().size() > 64)
        return Fail(e, "bad_value", "session: a string of 1..64 characters", "session");
    a.session = s->get<std::string>();
    std::int64_t board = 0;
    if (!Integer(o, "board", 0, kMaxBoardId, board, e, true)) return false;
    a.board = static_cast<std::int16_t>(board);
    return true;
}

} // namespace

const char* VerbName(Verb verb) {
    for (const VerbInfo& v : Verbs())
        if (v.verb == verb) return v.name;
    return "?";
}

double DefaultRate(Verb setup) { return setup == Verb::InputSetup ? 10e6 : 1e6; }

// Expects rate and channels to be set; the max with 1 keeps the division valid if channels is
// still 0. The limits are applied after the 65,536 minimum, so they win over it. At 1,000 frames/s
// the minimum gives 65,536 frames; one channel at 10,000,000 frames/s asks for 10,000,000 frames,
// or 40,000,000 bytes.
std::uint32_t DefaultRingFrames(const Action& a) {
    // One second at the rate, at least 64 Ki frames, within the byte limit.
    const std::uint64_t byBytes = kMaxRingBytes / (4 * static_cast<std::uint64_t>(std::max(a.channels, 1)));
    const std::uint64_t second = static_cast<std::uint64_t>(std::ceil(std::max(a.rate, 1.0)));
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>({std::max<std::uint64_t>(second, 65536), byBytes, kMaxRingFrames}));
}

bool ParseCommand(std::string_view body, Action& action, CommandError& error) {
    // Clears whatever the caller's Action held. OutputSetup appends to the pattern, so leftover
    // values would otherwise stay in front of the new ones.
    action = Action();
    if (TooDeep(body))
        return Fail(error, "bad_json", "the body nests deeper than " + std::to_string(kMaxNesting) + " levels");
    // With exceptions switched off, a syntax error yields a discarded value, which is tested next.
    const json o = json::parse(body.begin(), body.end(), nullptr, false);
    if (o.is_discarded()) return Fail(error, "bad_json", "the body is not JSON");
    if (!o.is_object()) return Fail(error, "bad_json", "the body must be a JSON object");
    const auto c = o.find("command");
    if (c == o.end()) return Fail(error, "missing_value", "command is required", "command");
    for (const VerbInfo& v : Verbs()) {
        // A command that isn't a string matches no row and ends as unknown_command.
        if (!c->is_string() || c->get<std::string>() != v.name) continue;
        // Must come before Fields, where Rate reads the verb to choose its default.
        action.verb = v.verb;
        return Common(o, v, action, error) && Fields(o, v, action, error);
    }
    return Fail(error, "unknown_command", "unknown command " + c->dump().substr(0, 64), "command");
}

// Writes the values in effect, defaults included, under the names that ParseCommand reads. Each
// verb gets only the fields its row in the table lists, since Common would refuse others if the
// result were parsed again.
json ToJson(const Action& a) {
    json o = {{"command", VerbName(a.verb)}, {"session", a.session}, {"board", a.board}};
    const char* policy = a.policy == RingPolicy::Overwrite ? "overwrite" : "stop_when_full";
    switch (a.verb) {
    case Verb::Register: o["kind"] = a.kind == BoardKind::Dio ? "dio" : "counter"; break;
    case Verb::CounterSetup:
        o.update({{"channels", a.channels}, {"ring_frames", a.ringFrames}, {"policy", policy},
                  {"rate", a.rate}, {"mark_every", a.markEvery}});
        break;
    case Verb::InputSetup: o.update({{"ring_frames", a.ringFrames}, {"policy", policy}, {"rate", a.rate}}); break;
    case Verb::OutputSetup:
        o.update({{"pattern", a.pattern}, {"frames_per_repetition", a.framesPerRepetition},
                  {"repetitions", a.repetitions}, {"rate", a.rate}});
        break;
    case Verb::RecordStart:
        // An empty folder means none was given. It is left out because Folder refuses an empty
        // string.
        if (!a.folder.empty()) o["folder"] = a.folder;
        break;
    default: break;
    }
    return o;
}

} // namespace panel
