// The driver tap's recording format (docs/tap-format.md): records, their
// check sums, the value codec for buffer stretches, and the reader that
// validates a whole recording before anything is replayed from it.
// Plain C++17 without Win32, shared by the tap DLLs and the simulated
// drivers' replay mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vtap {

constexpr uint32_t kRecordMagic = 0x50415456; // "VTAP" in file byte order
constexpr uint16_t kFormatVersion = 1;
constexpr size_t kRecordHeaderBytes = 12;      // magic, type, driver, flags, payload length
constexpr uint32_t kMaxPayloadBytes = 1u << 28; // larger lengths mark a damaged file
constexpr uint16_t kNoSlot = 0xFFFF;           // a call that handed over no window (or null)

enum RecordType : uint8_t { RecStream = 1, RecCall = 2, RecNote = 3, RecEnd = 4 };
enum Driver : uint8_t { DriverCounter = 1, DriverDio = 2 };

// Operation numbers (the counter driver's from 1, the digital I/O driver's
// from 101).
enum Op : uint16_t {
    OpCntSamplingSetBuffer = 1,
    OpCntSamplingStart,
    OpCntSamplingStop,
    OpCntGetSamplingWritePointer,
    OpCntNotifyCountUp,
    OpCntNotifyCounterError,
    OpCntNotifyCarryBorrow,
    OpCntNotifyTimer,
    OpCntNotifySamplingStop,
    OpCntNotifySamplingCount,
    OpCntGetSamplingStatus,
    OpCntGetSamplingCount,
    OpDioDmSetBuffer = 101,
    OpDioDmSetStopNumber,
    OpDioDmSetStopTrigger,
    OpDioDmTransferStart,
    OpDioDmTransferStop,
    OpDioDmGetWritePointer,
    OpDioNotifyEdge,
    OpDioNotifyTransfer,
    OpDioNotifyCount
};

const char* OpName(uint16_t op);
// Queries that change nothing in the driver: a replay may answer them again.
bool IsQuery(uint16_t op);
// Write-position queries: their answers carry the buffer stretches.
bool IsPositionQuery(uint16_t op);

// A stretch of a driver buffer, in 32-bit values from the buffer's start,
// encoded with EncodeValues.
struct Stretch {
    uint32_t offset = 0;
    uint32_t count = 0;
    uint32_t stride = 1; // values per frame: the codec's delta distance
    std::vector<uint8_t> bytes;
};

struct Call {
    uint32_t seq = 0;      // 1, 2, ... within its driver's stream, in answer order
    uint16_t op = 0;
    int16_t id = 0;
    int16_t direction = 0; // digital I/O; 0 for the counter
    uint8_t inputs = 0;    // how many of in[] the call passed
    uint8_t outputs = 0;   // how many of out[] it answered
    uint8_t pointers = 0;  // bit i: pointer argument i (buffer or output) was not null
    int32_t result = 0;
    int64_t in[4] = {};
    int64_t out[3] = {};
    uint16_t slot = kNoSlot; // the tap window that stood in for the caller's window
    uint32_t thread = 0;
    uint64_t start = 0, end = 0; // performance-counter ticks
    std::vector<Stretch> stretches;
};

struct Note {
    uint32_t after = 0; // calls of the stream answered when the notification arrived
    uint16_t slot = 0;
    uint8_t sent = 0;   // 1: arrived sent (and was forwarded sent), 0: posted
    uint32_t message = 0;
    uint64_t wParam = 0, lParam = 0;
    uint64_t ticks = 0;
};

struct Stream {
    uint8_t driver = 0;
    uint16_t version = 0;
    uint32_t processId = 0;
    uint64_t processStart = 0; // the process creation time (100 ns since 1601)
    uint64_t frequency = 0;    // performance-counter ticks per second
    uint64_t opened = 0;
    std::string realDriver, commandLine;
    std::vector<Call> calls;
    std::vector<Note> notes;
    bool ended = false;
};

// --- writing ------------------------------------------------------------------

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

// Appends one whole record (header, payload, check sum) to `out`; false,
// with nothing appended, for a payload longer than a record may be
// (kMaxPayloadBytes: no reader would take it).
bool AppendRecord(std::vector<uint8_t>& out, uint8_t type, uint8_t driver,
                  const std::vector<uint8_t>& payload);
std::vector<uint8_t> StreamPayload(const Stream& s);
// `call`'s stretches are written as they stand (already encoded).
std::vector<uint8_t> CallPayload(const Call& call);
// The same record as AppendRecord(out, RecCall, driver, CallPayload(call)),
// written straight into `out`; false, with nothing appended, as there.
bool AppendCall(std::vector<uint8_t>& out, uint8_t driver, const Call& call);
std::vector<uint8_t> NotePayload(const Note& note);
std::vector<uint8_t> EndPayload(uint32_t calls, uint32_t notes, uint64_t ticks);

// Encodes `count` values as deltas `stride` values apart, runs of equal
// deltas collapsed, appended to `out`.
void EncodeValues(const uint32_t* values, uint32_t count, uint32_t stride,
                  std::vector<uint8_t>& out);
// Decodes exactly `count` values into `values`; false when the bytes are not
// a valid encoding of that many values. With `values` null it only checks.
bool DecodeValues(const uint8_t* bytes, size_t n, uint32_t count, uint32_t stride,
                  uint32_t* values);

// --- reading ------------------------------------------------------------------

struct Recording {
    std::vector<Stream> streams; // at most one a driver
    const Stream* Of(uint8_t driver) const;
};

// Parses and checks a whole file's bytes. False with `error` saying what is
// wrong and where (a cut, a damaged or crafted record, a record out of order,
// a stream without its end, a file too large for memory); every length and
// count is checked against its record and the file, every stretch is a whole
// encoding of its values, and every notification's `after` is at most the
// stream's calls. With `unfinished`, the recording of a process that did
// not end normally is taken too: streams without their end record, and a
// last record cut short (dropped); a damaged record is still refused.
bool ParseRecording(const uint8_t* data, size_t n, Recording& out, std::string& error,
                    bool unfinished = false);

// "CntSamplingStop(id 1) -> 7778": a call as the divergence reports show it;
// `withAnswer` adds the outputs and the result.
std::string Describe(const Call& call, bool withAnswer);

} // namespace vtap
