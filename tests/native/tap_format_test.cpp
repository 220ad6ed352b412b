// The tap recording's value codec and reader, under the sanitizers: every
// kind of value run round-trips exactly, and no cut, flipped or mislabelled
// byte of a recording is read as a recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tap_format.h"

namespace {

using Values = std::vector<uint32_t>;

// One codec input. The same stride goes to the encoder and the decoder, and the name labels any
// failure of the case.
struct CodecCase {
    const char* name;
    uint32_t stride;
    // Run only when the test reaches the case, so the larger runs are not all held in memory at
    // once.
    std::function<Values()> make;
};

// Calls f once for each index in rising order, which the noise cases rely on: their generators
// advance with each call. An n of 0 gives an empty run.
Values Generate(uint32_t n, const std::function<uint32_t(uint32_t)>& f) {
    Values v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = f(i);
    return v;
}

// In the three-channel case, channel k starts at k * 1000000 and rises by k + 1 a frame, so index
// 5 (channel 2, frame 1) is 2000003. The wrap case passes zero between index 10 (0xFFFFFFFE) and
// index 11 (1). The short-run case goes 0, 1, 2, 5, 6, 7, 10: its step changes before a third
// equal one.
const CodecCase kCases[] = {
    {"running counter", 1, [] { return Generate(100000, [](uint32_t i) { return i + 7; }); }},
    {"three interleaved channels", 3,
     [] { return Generate(3 * 5000, [](uint32_t i) { return (i % 3) * 1000000u + (i / 3) * (i % 3 + 1); }); }},
    {"constant", 1, [] { return Generate(777, [](uint32_t) { return 0xDEADBEEFu; }); }},
    {"across the 32-bit wrap", 1, [] { return Generate(64, [](uint32_t i) { return 0xFFFFFFE0u + i * 3; }); }},
    {"runs one shorter than collapsed", 1,
     [] { return Generate(1000, [](uint32_t i) { return (i / 3) * 5 + (i % 3); }); }},
    {"noise", 1,
     [] {
         // A fixed seed gives the same noise on each run, so a failure can be repeated.
         std::mt19937 rng(12345);
         return Generate(20000, [&](uint32_t) { return static_cast<uint32_t>(rng()); });
     }},
    {"noise in 8 channels", 8,
     [] {
         std::mt19937 rng(99);
         return Generate(8 * 999, [&](uint32_t) { return static_cast<uint32_t>(rng() % 5000); });
     }},
    {"fewer values than the stride", 4, [] { return Values{5, 1}; }},
    {"no values", 1, [] { return Values{}; }},
};

// Each case is encoded once, then decoded with the right count, one value fewer, one value more,
// and from shortened input. The cuts step by 1 + size / 200, which keeps them to 200 at most: 1000
// bytes are cut at every sixth length, 167 times, while encodings under 200 bytes are cut at every
// length.
TEST(TapCodec, RoundTripsEveryKindOfRun) {
    for (const CodecCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Values in = c.make();
        std::vector<uint8_t> bytes;
        vtap::EncodeValues(in.data(), static_cast<uint32_t>(in.size()), c.stride, bytes);
        Values out(in.size());
        ASSERT_TRUE(vtap::DecodeValues(bytes.data(), bytes.size(), static_cast<uint32_t>(out.size()), c.stride,
                                       out.data()));
        EXPECT_EQ(in, out);
        // A count that is not the encoded one is refused, never over-written.
        Values shorter(in.empty() ? 0 : in.size() - 1);
        // An empty run has no smaller count to try: shorter would be empty too, which is the right
        // count.
        if (!in.empty())
            EXPECT_FALSE(vtap::DecodeValues(bytes.data(), bytes.size(), static_cast<uint32_t>(shorter.size()),
                                            c.stride, shorter.data()));
        // This also covers the empty run, where one value is asked of an encoding that holds none.
        Values longer(in.size() + 1);
        EXPECT_FALSE(vtap::DecodeValues(bytes.data(), bytes.size(), static_cast<uint32_t>(longer.size()),
                                        c.stride, longer.data()));
        // Any cut of the encoding is refused.
        for (size_t cut = 0; cut < bytes.size() && !in.empty(); cut += 1 + bytes.size() / 200)
            EXPECT_FALSE(vtap::DecodeValues(bytes.data(), cut, static_cast<uint32_t>(out.size()), c.stride,
                                            out.data()));
    }
}

TEST(TapCodec, CounterDataCollapsesToAFewBytes) {
    // The formula works out to i itself. Read with a stride of 3, each channel rises by 3 a frame
    // (channel 1 is 1, 4, 7), and as 1048576 is not a multiple of 3, the last frame holds a single
    // value.
    const Values in = Generate(1u << 20, [](uint32_t i) { return (i % 3) + (i / 3) * 3; });
    std::vector<uint8_t> bytes;
    vtap::EncodeValues(in.data(), static_cast<uint32_t>(in.size()), 3, bytes);
    EXPECT_LT(bytes.size(), 64u);
}

// A recording of both drivers: stream, calls (one with a stretch), a
// notification and the end record each.
std::vector<uint8_t> SmallRecording() {
    std::vector<uint8_t> file;
    // The order matters: the cut test below takes the first four records to be the counter
    // driver's.
    for (uint8_t driver : {vtap::DriverCounter, vtap::DriverDio}) {
        vtap::Stream s;
        s.processId = 42;
        s.realDriver = "C:\\app\\KCNT_real.dll";
        s.commandLine = "host.exe --run";
        vtap::AppendRecord(file, vtap::RecStream, driver, vtap::StreamPayload(s));
        vtap::Call c;
        c.seq = 1;
        c.op = driver == vtap::DriverCounter ? vtap::OpCntGetSamplingWritePointer : vtap::OpDioDmGetWritePointer;
        c.id = 3;
        c.direction = driver == vtap::DriverCounter ? 0 : 1;
        c.outputs = 3;
        c.out[0] = 10;
        c.out[1] = 10;
        c.pointers = 7;
        vtap::Stretch st;
        // Must equal the number of values encoded into the bytes below.
        st.count = 10;
        // Squares, so the step between values keeps changing; the last one, 81, is what the
        // read-back test looks for.
        const Values v = Generate(10, [](uint32_t i) { return i * i; });
        vtap::EncodeValues(v.data(), 10, 1, st.bytes);
        c.stretches.push_back(st);
        vtap::AppendRecord(file, vtap::RecCall, driver, vtap::CallPayload(c));
        vtap::Note n;
        n.after = 1;
        n.message = 0x1350;
        n.lParam = 1;
        vtap::AppendRecord(file, vtap::RecNote, driver, vtap::NotePayload(n));
        vtap::AppendRecord(file, vtap::RecEnd, driver, vtap::EndPayload(1, 1, 0));
    }
    return file;
}

TEST(TapRecording, ReadsBackWhatWasWritten) {
    const std::vector<uint8_t> file = SmallRecording();
    vtap::Recording r;
    std::string error;
    ASSERT_TRUE(vtap::ParseRecording(file.data(), file.size(), r, error)) << error;
    // The second driver in the file is the one examined, and finding just one call and one note
    // shows that the counter's records were not mixed into its stream.
    const vtap::Stream* dio = r.Of(vtap::DriverDio);
    ASSERT_NE(dio, nullptr);
    EXPECT_EQ(dio->commandLine, "host.exe --run");
    ASSERT_EQ(dio->calls.size(), 1u);
    EXPECT_EQ(dio->calls[0].out[0], 10);
    ASSERT_EQ(dio->calls[0].stretches.size(), 1u);
    Values out(10);
    const vtap::Stretch& st = dio->calls[0].stretches[0];
    ASSERT_TRUE(vtap::DecodeValues(st.bytes.data(), st.bytes.size(), 10, 1, out.data()));
    EXPECT_EQ(out[9], 81u);
    ASSERT_EQ(dio->notes.size(), 1u);
    EXPECT_EQ(dio->notes[0].message, 0x1350u);
}

TEST(TapRecording, RefusesEveryCutAndEveryFlippedByte) {
    const std::vector<uint8_t> file = SmallRecording();
    vtap::Recording r;
    std::string error;
    // The counter driver's records come first here: a cut right after its
    // end record leaves a whole recording of that driver alone, whose replay
    // reports any digital I/O call as one the recording does not hold.
    size_t counterEnd = 0;
    // Walks the counter's stream, call, note and end records. The payload length sits 8 bytes into
    // the header, and 4 more bytes follow the payload; memcpy is used because a record may start
    // at an unaligned offset.
    for (size_t at = 0, records = 0; records < 4; ++records) {
        uint32_t length;
        std::memcpy(&length, file.data() + at + 8, 4);
        at += vtap::kRecordHeaderBytes + length + 4;
        counterEnd = at;
    }
    for (size_t cut = 0; cut < file.size(); ++cut) {
        if (cut == counterEnd) {
            ASSERT_TRUE(vtap::ParseRecording(file.data(), cut, r, error)) << error;
            EXPECT_EQ(r.Of(vtap::DriverDio), nullptr);
            continue;
        }
        EXPECT_FALSE(vtap::ParseRecording(file.data(), cut, r, error)) << "cut at " << cut;
        // A cut must be reported as missing data, so a refusal for another reason fails here.
        const bool named = error.find("truncated") != std::string::npos ||
                           error.find("incomplete") != std::string::npos || error.find("empty") != std::string::npos;
        EXPECT_TRUE(named) << "cut at " << cut << ": " << error;
    }
    for (size_t at = 0; at < file.size(); ++at) {
        // A fresh copy each time, so exactly one bit differs from the good recording.
        std::vector<uint8_t> damaged = file;
        damaged[at] ^= 0x10;
        EXPECT_FALSE(vtap::ParseRecording(damaged.data(), damaged.size(), r, error)) << "byte " << at;
    }
    // The recording of a process that did not end: taken only when asked,
    // up to its last whole record; a damaged record is refused all the same.
    const size_t lastEnd = file.size() - (vtap::kRecordHeaderBytes + 16 + 4);
    // lastEnd is where the final end record starts, so taking off 3 more bytes cuts into the
    // digital I/O note before it. That driver's stream and call stay whole.
    ASSERT_FALSE(vtap::ParseRecording(file.data(), lastEnd - 3, r, error));
    ASSERT_TRUE(vtap::ParseRecording(file.data(), lastEnd - 3, r, error, true)) << error;
    ASSERT_NE(r.Of(vtap::DriverDio), nullptr);
    EXPECT_FALSE(r.Of(vtap::DriverDio)->ended);
    EXPECT_EQ(r.Of(vtap::DriverDio)->notes.size(), 0u); // the cut one is dropped
    // Here the file has its full length and whole records follow the changed byte, so the flag
    // that accepts a cut tail must not excuse it.
    std::vector<uint8_t> damaged = file;
    damaged[lastEnd / 2] ^= 1;
    EXPECT_FALSE(vtap::ParseRecording(damaged.data(), damaged.size(), r, error, true));

    const char text[] = "not a recording at all";
    // sizeof counts the terminating zero as well, so 23 bytes are parsed.
    EXPECT_FALSE(vtap::ParseRecording(reinterpret_cast<const uint8_t*>(text), sizeof text, r, error));
    EXPECT_NE(error.find("not a tap recording"), std::string::npos) << error;
}

// Where record `index` of `file` begins.
size_t RecordStart(const std::vector<uint8_t>& file, size_t index) {
    size_t at = 0;
    for (size_t k = 0; k < index; ++k) {
        uint32_t length;
        std::memcpy(&length, file.data() + at + 8, 4);
        at += vtap::kRecordHeaderBytes + length + 4;
    }
    return at;
}

void Put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
void Put16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
uint32_t Get32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Record `index` changed in place (header and payload, its length kept),
// with its check sum made right again: a crafted file, not a damaged one.
std::vector<uint8_t> Crafted(size_t index, const std::function<void(uint8_t* record)>& change) {
    std::vector<uint8_t> file = SmallRecording();
    const size_t at = RecordStart(file, index);
    uint8_t* record = file.data() + at;
    change(record);
    const uint32_t length = Get32(record + 8);
    Put32(record + vtap::kRecordHeaderBytes + length, vtap::Crc32(record, vtap::kRecordHeaderBytes + length));
    return file;
}

// Offsets in SmallRecording's records: its counter call (record 1) is a
// position query with three outputs and one stretch, followed by a
// notification (record 2) and the end record (record 3).
constexpr size_t kPayload = vtap::kRecordHeaderBytes;
constexpr size_t kCallOp = kPayload + 4, kCallOutputs = kPayload + 11, kCallResult = kPayload + 14;
constexpr size_t kCallSlot = kPayload + 42, kStretch = kPayload + 68;
constexpr size_t kStretchOffset = kStretch, kStretchCount = kStretch + 4, kStretchBytes = kStretch + 12;

struct CraftCase {
    const char* name;
    size_t record;
    std::function<void(uint8_t*)> change;
    const char* error; // what the refusal says
};

const CraftCase kCrafted[] = {
    {"stretch byte length one more than its bytes", 1,
     [](uint8_t* r) { Put32(r + kStretchBytes, Get32(r + kStretchBytes) + 1); }, "byte length past its record"},
    {"stretch byte length one less than its bytes", 1,
     [](uint8_t* r) { Put32(r + kStretchBytes, Get32(r + kStretchBytes) - 1); }, "not an encoding of its count"},
    {"stretch byte length far past its record", 1, [](uint8_t* r) { Put32(r + kStretchBytes, 0xFFFFFFF0u); },
     "byte length past its record"},
    {"stretch count one more than its encoding holds", 1,
     [](uint8_t* r) { Put32(r + kStretchCount, Get32(r + kStretchCount) + 1); }, "not an encoding of its count"},
    {"stretch reaching past 2^32 values", 1, [](uint8_t* r) { Put32(r + kStretchOffset, 0xFFFFFFF7u); },
     "offset, count or stride impossible"},
    {"an operation of the other driver", 1, [](uint8_t* r) { Put16(r + kCallOp, vtap::OpDioDmGetWritePointer); },
     "no operation of its driver"},
    {"outputs not the operation's", 1, [](uint8_t* r) { r[kCallOutputs] = 2; }, "counts not its operation's"},
    {"a stretch with a failed answer", 1, [](uint8_t* r) { Put32(r + kCallResult, 7777); },
     "stretches where its call has none"},
    {"a window slot on a query", 1, [](uint8_t* r) { Put16(r + kCallSlot, 0); }, "a window where its operation"},
    {"a notification at no window", 2, [](uint8_t* r) { Put16(r + kPayload + 4, vtap::kNoSlot); },
     "malformed notification record"},
    {"an end record counting a call more", 3, [](uint8_t* r) { Put32(r + kPayload, 2); },
     "does not count what came before"},
    {"a record type of no format version 1", 2, [](uint8_t* r) { r[4] = 9; }, "unknown record type"},
    {"a driver byte of no driver", 2, [](uint8_t* r) { r[5] = 3; }, "unknown driver"},
    {"a newer format version", 0, [](uint8_t* r) { Put16(r + kPayload, 2); },
     "format version 2; this build reads version 1"},
};

TEST(TapRecording, RefusesCraftedRecordsWithRightCheckSums) {
    for (const CraftCase& c : kCrafted) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = Crafted(c.record, c.change);
        ASSERT_NE(file, SmallRecording());
        for (bool unfinished : {false, true}) {
            vtap::Recording r;
            std::string error;
            EXPECT_FALSE(vtap::ParseRecording(file.data(), file.size(), r, error, unfinished));
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// A notification's `after` counts the calls begun when it came: in a cut
// recording it may count calls the file no longer holds, and is read as
// coming after the last one.
TEST(TapRecording, NotificationsOfACutRecordingComeAfterItsLastCall) {
    const size_t dioNote = 6;
    std::vector<uint8_t> file = Crafted(dioNote, [](uint8_t* r) { Put32(r + kPayload, 99); });
    file.resize(RecordStart(file, dioNote + 1)); // the digital I/O end record cut away
    vtap::Recording r;
    std::string error;
    EXPECT_FALSE(vtap::ParseRecording(file.data(), file.size(), r, error));
    ASSERT_TRUE(vtap::ParseRecording(file.data(), file.size(), r, error, true)) << error;
    const vtap::Stream* dio = r.Of(vtap::DriverDio);
    ASSERT_NE(dio, nullptr);
    ASSERT_EQ(dio->notes.size(), 1u);
    EXPECT_EQ(dio->notes[0].after, dio->calls.size());
}

} // namespace
