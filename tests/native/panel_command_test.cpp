// The panel's command parser: what it accepts, the defaults it fills in, and
// the refusals with the field at fault.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command.h"
#include "stream_format.h"

namespace {

using nlohmann::json;
using panel::Action;
using panel::CommandError;
using panel::ParseCommand;

// The smallest body for commands that need nothing more, such as counter.start. It is still
// incomplete for register, which needs a kind, and for output.setup, which needs a pattern; the
// refusal cases use it that way.
json Base(const char* command) { return {{"command", command}, {"session", "s1"}, {"board", 3}}; }

TEST(PanelCommand, SetUpDefaultsAndRoundTrip) {
    Action a;
    CommandError e;
    ASSERT_TRUE(ParseCommand(Base("counter.setup").dump(), a, e)) << e.message;
    EXPECT_EQ(a.verb, panel::Verb::CounterSetup);
    EXPECT_EQ(a.board, 3);
    EXPECT_EQ(a.channels, 8);
    EXPECT_EQ(a.rate, 1e6);
    // The default ring holds one second of frames but no fewer than 65536: a rate of 1e6 gives
    // 1000000 frames, while the rate of 10 below would give only 10 and is raised to 65536.
    EXPECT_EQ(a.ringFrames, 1000000u) << "one second at the rate";
    EXPECT_EQ(a.policy, panel::RingPolicy::StopWhenFull);

    json slow = Base("input.setup");
    slow["rate"] = 10;
    // Parses into the Action that already holds the counter set-up, so the 1000000 frames from
    // before must not survive as if the caller had given them.
    ASSERT_TRUE(ParseCommand(slow.dump(), a, e)) << e.message;
    EXPECT_EQ(a.ringFrames, 65536u) << "at least 64 Ki frames";

    // Several values sit on the edge of what is accepted: boards 0 and 255, a mark_every of
    // 2147483647, the largest 32-bit pattern value and 67108864 ring frames. The refusal cases
    // below go one past most of these.
    const json commands[] = {
        {{"command", "register"}, {"session", "s"}, {"board", 0}, {"kind", "dio"}},
        {{"command", "counter.setup"}, {"session", "s"}, {"board", 255}, {"channels", 1}, {"ring_frames", 1},
         {"policy", "overwrite"}, {"rate", 1.5}, {"mark_every", 2147483647}},
        {{"command", "input.setup"}, {"session", "s"}, {"board", 7}, {"ring_frames", 67108864}, {"rate", 5e7}},
        {{"command", "output.setup"}, {"session", "s"}, {"board", 7}, {"pattern", {0, 4294967295u, 5}},
         {"frames_per_repetition", 8}, {"repetitions", 3}, {"rate", 100}},
        {{"command", "record.start"}, {"session", "s"}, {"board", 1}, {"folder", "run-1.a"}},
        Base("release"), Base("counter.start"), Base("output.teardown")};
    for (const json& c : commands) {
        Action first, second;
        ASSERT_TRUE(ParseCommand(c.dump(), first, e)) << c.dump() << ": " << e.message;
        ASSERT_TRUE(ParseCommand(panel::ToJson(first).dump(), second, e)) << e.message;
        EXPECT_EQ(panel::ToJson(first), panel::ToJson(second)) << c.dump();
        // The round trip alone would pass if a field were dropped both times, so each field that
        // was sent must also come back with its own value. The JSON library compares numbers
        // across types, so a rate sent as 100 equals one returned as 100.0.
        for (const auto& item : c.items())
            EXPECT_EQ(panel::ToJson(first).at(item.key()), item.value()) << c.dump() << " " << item.key();
    }
}

TEST(PanelCommand, RefusalsNameTheFault) {
    // Sets one field on top of Base, replacing it if it is already there, which is how the cases
    // below can also change the command itself. Each body thus differs from Base in that one
    // field.
    const auto with = [](const char* command, const char* key, json value) {
        json c = Base(command);
        c[key] = std::move(value);
        return c.dump();
    };
    json noBoard = Base("counter.start");
    noBoard.erase("board");
    json noSession = Base("counter.start");
    noSession.erase("session");
    // Some refusals are less obvious. An array or a bare string is valid JSON but no object, hence
    // bad_json. Board 1.0 is refused for its type, and 18446744073709551615 would turn into -1 if
    // forced into a signed 64-bit integer. Channels 8 is a fine number, but counter.start takes no
    // such field. With the default 8 channels, a rate of 3e7 means 2.4e8 values a second, and
    // 8388609 ring frames take 268435488 bytes, although that frame count alone is below the
    // 67108864 accepted for an input.
    const struct {
        std::string body;
        const char* error;
        const char* field;
    } cases[] = {
        {"", "bad_json", ""},
        {"{\"command\": \"register\"", "bad_json", ""},
        {"[1,2]", "bad_json", ""},
        {"\"register\"", "bad_json", ""},
        {std::string(20, '[') + std::string(20, ']'), "bad_json", ""},
        {"{\"session\": \"s\"}", "missing_value", "command"},
        {with("register", "command", "format.disk"), "unknown_command", "command"},
        {with("register", "command", 5), "unknown_command", "command"},
        {Base("register").dump(), "missing_value", "kind"},
        {with("register", "kind", "scope"), "bad_value", "kind"},
        {noBoard.dump(), "missing_value", "board"},
        {noSession.dump(), "missing_value", "session"},
        {with("counter.start", "session", ""), "bad_value", "session"},
        {with("counter.start", "session", 7), "bad_value", "session"},
        {with("counter.start", "board", 256), "bad_value", "board"},
        {with("counter.start", "board", -1), "bad_value", "board"},
        {with("counter.start", "board", 1.0), "bad_value", "board"},
        {with("counter.start", "board", 18446744073709551615ull), "bad_value", "board"},
        {with("counter.start", "channels", 8), "bad_value", "channels"},
        {with("counter.setup", "channels", 9), "bad_value", "channels"},
        {with("counter.setup", "channels", true), "bad_value", "channels"},
        {with("counter.setup", "rate", -1), "bad_value", "rate"},
        {with("counter.setup", "rate", "fast"), "bad_value", "rate"},
        {with("counter.setup", "rate", 3e7), "bad_value", "rate"},
        {with("counter.setup", "rate", 5e7 + 1), "bad_value", "rate"},
        {with("counter.setup", "mark_every", 2147483648ll), "bad_value", "mark_every"},
        {with("counter.setup", "ring_frames", 67108865), "bad_value", "ring_frames"},
        {with("counter.setup", "ring_frames", 8388609), "bad_value", "ring_frames"},
        {with("input.setup", "channels", 1), "bad_value", "channels"},
        {with("input.setup", "rate", 5e7 + 1), "bad_value", "rate"},
        {Base("output.setup").dump(), "missing_value", "pattern"},
        {with("output.setup", "pattern", json::array()), "bad_value", "pattern"},
        {with("output.setup", "pattern", {1, -1}), "bad_value", "pattern"},
        {with("output.setup", "pattern", {1, 4294967296ull}), "bad_value", "pattern"},
        {with("output.setup", "pattern", std::vector<int>(16385, 1)), "bad_value", "pattern"},
        {with("record.start", "folder", "../up"), "bad_value", "folder"},
        {with("record.start", "folder", "a\\b"), "bad_value", "folder"},
        {with("record.start", "folder", ""), "bad_value", "folder"},
    };
    for (const auto& c : cases) {
        // New for each case, so that an error left by the case before cannot pass for this one's.
        // The bodies are cut to 80 characters in the messages because one of them carries 16385
        // pattern values.
        Action a;
        CommandError e;
        EXPECT_FALSE(ParseCommand(c.body, a, e)) << c.body.substr(0, 80);
        EXPECT_EQ(e.error, c.error) << c.body.substr(0, 80) << ": " << e.message;
        EXPECT_EQ(e.field, c.field) << c.body.substr(0, 80);
        EXPECT_FALSE(e.message.empty());
    }
    // A pattern longer than its repetition, and a repetition below the pattern's length.
    json shortRepetition = Base("output.setup");
    shortRepetition["pattern"] = {1, 2, 3};
    shortRepetition["frames_per_repetition"] = 2;
    Action a;
    CommandError e;
    EXPECT_FALSE(ParseCommand(shortRepetition.dump(), a, e));
    // The pattern is valid by itself, so the fault is laid on the repetition of 2 frames that
    // cannot hold its 3 values.
    EXPECT_EQ(e.field, "frames_per_repetition");
}

TEST(PanelStream, HeaderLayout) {
    panel::Batch b;
    b.stream = panel::StreamKind::Input;
    b.board = 300;
    b.channels = 1;
    // Every byte of the wide numbers differs, so a swapped byte or field shows at its own index.
    // The numbers go out low byte first: board 300 is 0x012C and becomes 0x2C, 0x01. The count
    // takes bytes 12 to 15, ahead of the first frame's number in 16 to 23 and EncodeHeader's
    // second argument in 24 to 31.
    b.first = 0x0102030405060708ull;
    b.count = 0x0A0B0C0D;
    const auto h = panel::EncodeHeader(b, 0x1112131415161718ull);
    const std::uint8_t expected[32] = {'V', 'K', 'P', 'F', 32, 0, 2, 0, 0x2C, 0x01, 1, 0, 0x0D, 0x0C, 0x0B, 0x0A,
                                       8, 7, 6, 5, 4, 3, 2, 1, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(h[i], expected[i]) << "byte " << i;
}

// Makes a batch whose values tell which frame they came from. The two channels are interleaved:
// channel 0 is the frame number and channel 1 is minus its remainder by 7, so frame 100 gives 100,
// -2.
std::shared_ptr<const panel::Batch> Frames(std::uint64_t first, std::uint32_t count) {
    auto b = std::make_shared<panel::Batch>();
    b->channels = 2;
    b->first = first;
    b->count = count;
    for (std::uint64_t f = first; f < first + count; ++f) {
        b->values.push_back(static_cast<std::int32_t>(f));
        b->values.push_back(-static_cast<std::int32_t>(f % 7));
    }
    return b;
}

TEST(PanelStream, LastStretchStopsAtAGapAndHistoryKeepsItsCapacity) {
    panel::History h(10);
    h.Append(Frames(0, 4));
    h.Append(Frames(10, 4)); // a gap before frame 10
    h.Append(Frames(14, 4));
    h.Append(Frames(18, 4)); // frames 0..3 go: 12 kept of 16
    // Whole batches are dropped, oldest first, and only while the rest still covers the capacity
    // of 10: 16 frames less the first 4 leave 12, but dropping 4 more would leave 8.
    auto kept = h.Snapshot();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front()->first, 10u);
    // Frames 14 to 21 are unbroken across two batches, so the last 6 are 16 to 21 and start in the
    // middle of a batch. With two channels that makes 12 values, and index 10 is channel 0 of the
    // sixth frame, 21.
    panel::Batch s = panel::LastStretch(kept, 6);
    EXPECT_EQ(s.first, 16u);
    EXPECT_EQ(s.count, 6u);
    ASSERT_EQ(s.values.size(), 12u);
    EXPECT_EQ(s.values[0], 16);
    EXPECT_EQ(s.values[10], 21);
    h.Append(Frames(30, 2)); // after another gap: the stretch is these two only
    // Asking for more frames than the stretch has is no error; it gives what there is.
    s = panel::LastStretch(h.Snapshot(), 100);
    EXPECT_EQ(s.first, 30u);
    EXPECT_EQ(s.count, 2u);
}

TEST(PanelStream, DecimateMinMaxPerColumn) {
    const panel::Batch s = *Frames(100, 10);
    // The column width is rounded up so that the column limit holds: 10 frames over 3 columns make
    // 4 a column, where 3 would need a fourth column. The last column takes the 2 frames left
    // over.
    const json d = panel::Decimate(s, 3); // 4 frames a column: 100..103, 104..107, 108..109
    EXPECT_TRUE(d["decimated"]);
    EXPECT_EQ(d["frames_per_column"], 4);
    EXPECT_EQ(d["columns"], 3);
    // The outer index is the channel, the inner one the column. In channel 1 the second column has
    // its minimum at frame 104 and its maximum at 105, so taking just the first and last frame of
    // a column would fail here.
    EXPECT_EQ(d["min"][0], json({100, 104, 108}));
    EXPECT_EQ(d["max"][0], json({103, 107, 109}));
    EXPECT_EQ(d["min"][1], json({-5, -6, -4})); // -(f % 7): 100 → -2, 104 → -6, 105 → 0
    EXPECT_EQ(d["max"][1], json({-2, 0, -3}));
    const json whole = panel::Decimate(s, 50);
    EXPECT_FALSE(whole["decimated"]) << "as many columns as frames: each frame its own";
    EXPECT_EQ(whole["columns"], 10);
}

} // namespace
