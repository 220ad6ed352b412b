#include "tap_format.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vtap {

namespace {

// --- little-endian payload writer and reader --------------------------------

// Appends to its own bytes, or to the vector it is given.
struct Writer {
    std::vector<uint8_t> own;
    std::vector<uint8_t>& b = own;
    Writer() = default;
    explicit Writer(std::vector<uint8_t>& into) : b(into) {}
    Writer(const Writer&) = delete; // `b` would name the other one's bytes
    Writer& operator=(const Writer&) = delete;
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v) { Bytes(&v, 2); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    void Str(const std::string& s) {
        const uint16_t n = static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size());
        U16(n);
        b.insert(b.end(), s.begin(), s.begin() + n);
    }
    // The machines that run the tap are little-endian, as the format is.
    //
    // GCC 12 at -O3 warns (-Wstringop-overflow, twice, at EndPayload's
    // first field) that this insert writes past the 4 bytes it has just
    // allocated. The bytes meant are the vector's elements before and after
    // the insertion point, moved into the new block; an insert at end() into
    // an empty vector has none, so both moves are of 0 bytes. Reached through
    // the reference `b`, GCC no longer knows the vector is empty (with the
    // vector held by value it does not warn). False; silenced where it stands.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    void Bytes(const void* p, size_t n) {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool ok = true;
    bool Take(void* out, size_t k) {
        if (!ok || n - at < k) return ok = false;
        std::memcpy(out, p + at, k);
        at += k;
        return true;
    }
    uint8_t U8() { uint8_t v = 0; Take(&v, 1); return v; }
    uint16_t U16() { uint16_t v = 0; Take(&v, 2); return v; }
    uint32_t U32() { uint32_t v = 0; Take(&v, 4); return v; }
    uint64_t U64() { uint64_t v = 0; Take(&v, 8); return v; }
    std::string Str() {
        const uint16_t k = U16();
        if (!ok || n - at < k) { ok = false; return {}; }
        std::string s(reinterpret_cast<const char*>(p + at), k);
        at += k;
        return s;
    }
};

// --- the value codec --------------------------------------------------------
// Values become deltas `stride` values apart (the first `stride` values are
// taken from 0), zigzag-mapped so small steps either way are small numbers.
// The deltas go in blocks of up to 64 and come out as tokens, each a varint
// h = n << 2 | kind followed by its n deltas:
//   kind 1: n equal deltas, written once as a varint (whole blocks merge);
//   kind 2: n deltas below 16, two to a byte, low nibble first;
//   kind 0: n deltas as varints.

constexpr uint32_t kBlock = 64;
enum TokenKind : uint64_t { Literal = 0, Run = 1, Nibbles = 2 };

inline uint8_t* PutVarint(uint8_t* out, uint64_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<uint8_t>(v);
    return out;
}

bool GetVarint(const uint8_t* bytes, size_t n, size_t& at, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= n) return false;
        const uint8_t byte = bytes[at++];
        v |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

inline uint32_t Zigzag(uint32_t d) {
    const int32_t s = static_cast<int32_t>(d);
    return (static_cast<uint32_t>(s) << 1) ^ static_cast<uint32_t>(s >> 31);
}

inline uint32_t Unzigzag(uint32_t z) { return (z >> 1) ^ (0u - (z & 1)); }

} // namespace

void EncodeValues(const uint32_t* v, uint32_t count, uint32_t stride, std::vector<uint8_t>& out) {
    if (stride == 0) stride = 1;
    // Room for the next block is made before it is written (at most 5 bytes
    // a delta and two token headers), growing the vector geometrically, so
    // the loop writes through a plain pointer.
    constexpr size_t kBlockRoom = kBlock * 5 + 40;
    size_t used = out.size();
    out.resize(used + kBlockRoom);
    uint8_t* w = out.data() + used;
    auto room = [&] {
        used = static_cast<size_t>(w - out.data());
        if (out.size() - used < kBlockRoom) {
            out.resize(std::max(out.size() * 2, used + kBlockRoom));
            w = out.data() + used;
        }
    };
    uint64_t runLength = 0;
    uint32_t runDelta = 0;
    auto flushRun = [&] {
        if (runLength == 0) return;
        w = PutVarint(w, (runLength << 2) | Run);
        w = PutVarint(w, runDelta);
        runLength = 0;
    };
    uint32_t z[kBlock];
    for (uint32_t i = 0; i < count; i += kBlock) {
        room();
        const uint32_t n = count - i < kBlock ? count - i : kBlock;
        if (i >= stride) {
            // Most blocks of counter data are one delta throughout: found
            // without computing a single zigzag.
            const uint32_t* a = v + i;
            const uint32_t* b = v + i - stride;
            const uint32_t d0 = a[0] - b[0];
            uint32_t differ = 0;
            for (uint32_t k = 0; k < n; ++k) differ |= (a[k] - b[k]) ^ d0;
            if (differ == 0) {
                const uint32_t z0 = Zigzag(d0);
                if (runLength != 0 && runDelta != z0) flushRun();
                runDelta = z0;
                runLength += n;
                continue;
            }
            for (uint32_t k = 0; k < n; ++k) z[k] = Zigzag(a[k] - b[k]);
        } else {
            for (uint32_t k = 0; k < n; ++k) z[k] = Zigzag(i + k >= stride ? v[i + k] - v[i + k - stride] : v[i + k]);
        }
        uint32_t differ = 0, any = 0;
        for (uint32_t k = 0; k < n; ++k) {
            differ |= z[k] ^ z[0];
            any |= z[k];
        }
        if (differ == 0) {
            if (runLength != 0 && runDelta != z[0]) flushRun();
            runDelta = z[0];
            runLength += n;
            continue;
        }
        flushRun();
        if (any < 16) {
            w = PutVarint(w, (static_cast<uint64_t>(n) << 2) | Nibbles);
            for (uint32_t k = 0; k < n; k += 2)
                *w++ = static_cast<uint8_t>(z[k] | (k + 1 < n ? z[k + 1] << 4 : 0));
        } else {
            w = PutVarint(w, (static_cast<uint64_t>(n) << 2) | Literal);
            for (uint32_t k = 0; k < n; ++k) w = PutVarint(w, z[k]);
        }
    }
    room();
    flushRun();
    out.resize(static_cast<size_t>(w - out.data()));
}

bool DecodeValues(const uint8_t* bytes, size_t n, uint32_t count, uint32_t stride, uint32_t* v) {
    if (stride == 0) return false;
    size_t at = 0;
    uint32_t i = 0;
    auto put = [&](uint32_t z) {
        v[i] = Unzigzag(z) + (i >= stride ? v[i - stride] : 0);
        ++i;
    };
    while (at < n) {
        uint64_t h = 0, z = 0;
        if (!GetVarint(bytes, n, at, h)) return false;
        const uint64_t k = h >> 2;
        if (k == 0 || k > count - i) return false;
        switch (h & 3) {
        case Run:
            if (!GetVarint(bytes, n, at, z) || z > 0xFFFFFFFFu) return false;
            if (!v) i += static_cast<uint32_t>(k);
            else for (uint64_t j = 0; j < k; ++j) put(static_cast<uint32_t>(z));
            break;
        case Nibbles:
            if (n - at < (k + 1) / 2) return false;
            if (!v) i += static_cast<uint32_t>(k);
            else for (uint64_t j = 0; j < k; ++j) put((bytes[at + j / 2] >> ((j & 1) * 4)) & 0xF);
            at += static_cast<size_t>((k + 1) / 2);
            break;
        case Literal:
            for (uint64_t j = 0; j < k; ++j) {
                if (!GetVarint(bytes, n, at, z) || z > 0xFFFFFFFFu) return false;
                if (!v) ++i;
                else put(static_cast<uint32_t>(z));
            }
            break;
        default:
            return false;
        }
    }
    return i == count;
}

namespace {

// Each operation: its name, the integer arguments and outputs its call
// records hold, and whether it hands a window over.
struct OpInfo {
    uint16_t op;
    const char* name;
    uint8_t inputs, outputs;
    bool handsWindow;
};

constexpr OpInfo kOps[] = {
    {OpCntSamplingSetBuffer, "CntSamplingSetBuffer", 3, 0, false},
    {OpCntSamplingStart, "CntSamplingStart", 0, 0, false},
    {OpCntSamplingStop, "CntSamplingStop", 0, 0, false},
    {OpCntGetSamplingWritePointer, "CntGetSamplingWritePointer", 0, 3, false},
    {OpCntNotifyCountUp, "CntNotifyCountUp", 3, 0, true},
    {OpCntNotifyCounterError, "CntNotifyCounterError", 0, 0, true},
    {OpCntNotifyCarryBorrow, "CntNotifyCarryBorrow", 0, 0, true},
    {OpCntNotifyTimer, "CntNotifyTimer", 1, 0, true},
    {OpCntNotifySamplingStop, "CntNotifySamplingStop", 0, 0, true},
    {OpCntNotifySamplingCount, "CntNotifySamplingCount", 1, 0, true},
    {OpCntGetSamplingStatus, "CntGetSamplingStatus", 0, 1, false},
    {OpCntGetSamplingCount, "CntGetSamplingCount", 0, 2, false},
    {OpDioDmSetBuffer, "DioDmSetBuffer", 2, 0, false},
    {OpDioDmSetStopNumber, "DioDmSetStopNumber", 1, 0, false},
    {OpDioDmSetStopTrigger, "DioDmSetStopTrigger", 1, 0, false},
    {OpDioDmTransferStart, "DioDmTransferStart", 0, 0, false},
    {OpDioDmTransferStop, "DioDmTransferStop", 0, 0, false},
    {OpDioDmGetWritePointer, "DioDmGetWritePointer", 0, 3, false},
    {OpDioNotifyEdge, "DioNotifyEdge", 0, 0, true},
    {OpDioNotifyTransfer, "DioNotifyTransfer", 0, 0, true},
    {OpDioNotifyCount, "DioNotifyCount", 1, 0, true},
};

const OpInfo* FindOp(uint16_t op) {
    for (const OpInfo& info : kOps)
        if (info.op == op) return &info;
    return nullptr;
}

// The driver whose operation `op` is: the counter's from 1, the digital
// I/O driver's from 101.
uint8_t DriverOf(uint16_t op) { return op < OpDioDmSetBuffer ? DriverCounter : DriverDio; }

} // namespace

const char* OpName(uint16_t op) {
    const OpInfo* info = FindOp(op);
    return info ? info->name : nullptr;
}

bool IsQuery(uint16_t op) {
    return op == OpCntGetSamplingWritePointer || op == OpCntGetSamplingStatus ||
           op == OpCntGetSamplingCount || op == OpDioDmGetWritePointer;
}

bool IsPositionQuery(uint16_t op) {
    return op == OpCntGetSamplingWritePointer || op == OpDioDmGetWritePointer;
}

namespace {
// CRC-32 (the polynomial of zip and PNG), eight bytes a step.
struct CrcTable {
    uint32_t t[8][256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};
} // namespace

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc) {
    static const CrcTable table; // made once, thread-safe
    const auto& t = table.t;
    crc = ~crc;
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, data + i, 4);
        std::memcpy(&hi, data + i + 4, 4);
        lo ^= crc;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; i < n; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool AppendRecord(std::vector<uint8_t>& out, uint8_t type, uint8_t driver,
                  const std::vector<uint8_t>& payload) {
    if (payload.size() > kMaxPayloadBytes) return false;
    Writer w;
    w.U32(kRecordMagic);
    w.U8(type);
    w.U8(driver);
    w.U16(0);
    w.U32(static_cast<uint32_t>(payload.size()));
    const size_t start = out.size();
    out.insert(out.end(), w.b.begin(), w.b.end());
    out.insert(out.end(), payload.begin(), payload.end());
    const uint32_t crc = Crc32(out.data() + start, out.size() - start);
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&crc);
    out.insert(out.end(), c, c + 4);
    return true;
}

std::vector<uint8_t> StreamPayload(const Stream& s) {
    Writer w;
    w.U16(kFormatVersion);
    w.U16(0);
    w.U32(s.processId);
    w.U64(s.processStart);
    w.U64(s.frequency);
    w.U64(s.opened);
    w.Str(s.realDriver);
    w.Str(s.commandLine);
    return w.b;
}

namespace {
void PutCall(Writer& w, const Call& c) {
    w.U32(c.seq);
    w.U16(c.op);
    w.U16(static_cast<uint16_t>(c.id));
    w.U16(static_cast<uint16_t>(c.direction));
    w.U8(c.inputs);
    w.U8(c.outputs);
    w.U8(c.pointers);
    w.U8(0);
    w.U32(static_cast<uint32_t>(c.result));
    for (uint8_t i = 0; i < c.inputs && i < 4; ++i) w.U64(static_cast<uint64_t>(c.in[i]));
    for (uint8_t i = 0; i < c.outputs && i < 3; ++i) w.U64(static_cast<uint64_t>(c.out[i]));
    w.U16(c.slot);
    w.U32(c.thread);
    w.U64(c.start);
    w.U64(c.end);
    w.U32(static_cast<uint32_t>(c.stretches.size()));
    for (const Stretch& s : c.stretches) {
        w.U32(s.offset);
        w.U32(s.count);
        w.U32(s.stride);
        w.U32(static_cast<uint32_t>(s.bytes.size()));
        w.Bytes(s.bytes.data(), s.bytes.size());
    }
}
} // namespace

std::vector<uint8_t> CallPayload(const Call& c) {
    Writer w;
    PutCall(w, c);
    return w.b;
}

bool AppendCall(std::vector<uint8_t>& out, uint8_t driver, const Call& c) {
    const size_t start = out.size();
    Writer w(out);
    w.U32(kRecordMagic);
    w.U8(RecCall);
    w.U8(driver);
    w.U16(0);
    w.U32(0); // the payload's length, known once it is written
    PutCall(w, c);
    const size_t length = out.size() - start - kRecordHeaderBytes;
    if (length > kMaxPayloadBytes) {
        out.resize(start);
        return false;
    }
    const uint32_t length32 = static_cast<uint32_t>(length);
    std::memcpy(out.data() + start + 8, &length32, 4);
    const uint32_t crc = Crc32(out.data() + start, out.size() - start);
    w.U32(crc);
    return true;
}

std::vector<uint8_t> NotePayload(const Note& n) {
    Writer w;
    w.U32(n.after);
    w.U16(n.slot);
    w.U8(n.sent);
    w.U8(0);
    w.U32(n.message);
    w.U64(n.wParam);
    w.U64(n.lParam);
    w.U64(n.ticks);
    return w.b;
}

std::vector<uint8_t> EndPayload(uint32_t calls, uint32_t notes, uint64_t ticks) {
    Writer w;
    w.U32(calls);
    w.U32(notes);
    w.U64(ticks);
    return w.b;
}

const Stream* Recording::Of(uint8_t driver) const {
    for (const Stream& s : streams)
        if (s.driver == driver) return &s;
    return nullptr;
}

namespace {

const char* DriverName(uint8_t d) { return d == DriverCounter ? "counter" : "digital I/O"; }

// The integer fields of a call record, checked against its operation: the
// argument and output counts the operation has, a window slot only where it
// hands one over, pointer bits only for its pointers. Null, or what is wrong.
const char* ParseCallFields(Reader& r, uint8_t driver, Call& c) {
    c.seq = r.U32();
    c.op = r.U16();
    c.id = static_cast<int16_t>(r.U16());
    c.direction = static_cast<int16_t>(r.U16());
    c.inputs = r.U8();
    c.outputs = r.U8();
    c.pointers = r.U8();
    r.U8();
    c.result = static_cast<int32_t>(r.U32());
    const OpInfo* info = FindOp(c.op);
    if (!r.ok) return "cut short";
    if (!info || DriverOf(c.op) != driver) return "no operation of its driver";
    if (c.inputs != info->inputs || c.outputs != info->outputs || c.pointers > 7)
        return "argument, output or pointer counts not its operation's";
    for (uint8_t i = 0; i < c.inputs; ++i) c.in[i] = static_cast<int64_t>(r.U64());
    for (uint8_t i = 0; i < c.outputs; ++i) c.out[i] = static_cast<int64_t>(r.U64());
    c.slot = r.U16();
    c.thread = r.U32();
    c.start = r.U64();
    c.end = r.U64();
    if (!r.ok) return "cut short";
    if (!info->handsWindow && c.slot != kNoSlot) return "a window where its operation hands none over";
    return nullptr;
}

// One buffer stretch of a call record: whole within the record, its values
// within 32-bit offsets, its bytes a whole encoding of its count.
const char* ParseStretch(Reader& r, Stretch& s) {
    s.offset = r.U32();
    s.count = r.U32();
    s.stride = r.U32();
    const uint32_t bytes = r.U32();
    if (!r.ok) return "cut short";
    if (s.stride == 0 || s.count == 0 || uint64_t{s.offset} + s.count > (uint64_t{1} << 32))
        return "a stretch's offset, count or stride impossible";
    if (r.n - r.at < bytes) return "a stretch's byte length past its record";
    if (!DecodeValues(r.p + r.at, bytes, s.count, s.stride, nullptr))
        return "a stretch's bytes not an encoding of its count of values";
    s.bytes.assign(r.p + r.at, r.p + r.at + bytes);
    r.at += bytes;
    return nullptr;
}

// A call record: its fields, then its stretches, which come only with a
// position answer of result 0.
const char* ParseCall(Reader& r, uint8_t driver, Call& c) {
    if (const char* wrong = ParseCallFields(r, driver, c)) return wrong;
    const uint32_t stretches = r.U32();
    if (!r.ok) return "cut short";
    if (stretches > 2 || (stretches > 0 && (!IsPositionQuery(c.op) || c.result != 0)))
        return "stretches where its call has none";
    c.stretches.resize(stretches);
    for (Stretch& s : c.stretches)
        if (const char* wrong = ParseStretch(r, s)) return wrong;
    return r.at == r.n ? nullptr : "bytes left over";
}

// Reads a whole file's records into `out`; Fail names what is wrong with
// the record at at_.
class RecordingParser {
public:
    RecordingParser(const uint8_t* data, size_t n, Recording& out, std::string& error, bool unfinished)
        : data_(data), n_(n), out_(out), error_(error), unfinished_(unfinished) {}

    bool Parse() {
        out_.streams.clear();
        if (n_ == 0) return Refuse("the file is empty");
        while (at_ < n_) {
            size_t length = 0;
            const Framed framed = Frame(length);
            if (framed == Framed::Refused) return false;
            if (framed == Framed::Cut) break; // dropped: an unfinished recording's last record
            if (!Record(data_ + at_ + kRecordHeaderBytes, length)) return false;
            at_ += kRecordHeaderBytes + length + 4;
        }
        return EndStreams();
    }

private:
    bool Refuse(const std::string& why) {
        error_ = why;
        return false;
    }
    bool Fail(const char* what) {
        return Refuse(std::string(what) + " (record at byte " + std::to_string(at_) + " of " +
                      std::to_string(n_) + ")");
    }

    enum class Framed { Whole, Cut, Refused };

    // The record at at_: whole with its check sum right (its payload length
    // in `length`), cut short at the end of an unfinished recording, or
    // refused.
    Framed Frame(size_t& length) {
        const Framed cut = unfinished_ && at_ > 0 ? Framed::Cut : Framed::Refused;
        auto refuse = [this](const char* what) {
            Fail(what);
            return Framed::Refused;
        };
        if (n_ - at_ < kRecordHeaderBytes)
            return cut == Framed::Cut ? cut : refuse("truncated: the file ends inside a record header");
        uint32_t magic, payload;
        std::memcpy(&magic, data_ + at_, 4);
        std::memcpy(&payload, data_ + at_ + 8, 4);
        if (magic != kRecordMagic)
            return refuse(at_ == 0 ? "not a tap recording (no record mark at its start)"
                                   : "damaged: no record starts here");
        if (payload > kMaxPayloadBytes) return refuse("damaged: impossible record length");
        if (n_ - at_ - kRecordHeaderBytes < size_t{payload} + 4)
            return cut == Framed::Cut ? cut
                                      : refuse("truncated (or a record length damaged): the file ends inside a record");
        uint32_t crc;
        std::memcpy(&crc, data_ + at_ + kRecordHeaderBytes + payload, 4);
        if (Crc32(data_ + at_, kRecordHeaderBytes + payload) != crc)
            return refuse("damaged: a record's check sum does not match its bytes");
        length = payload;
        return Framed::Whole;
    }

    bool Record(const uint8_t* payload, size_t length) {
        const uint8_t type = data_[at_ + 4], driver = data_[at_ + 5];
        if (driver != DriverCounter && driver != DriverDio) return Fail("damaged: unknown driver");
        if (type < RecStream || type > RecEnd) return Fail("unknown record type (not of format version 1)");
        Stream* s = nullptr;
        for (Stream& have : out_.streams)
            if (have.driver == driver) s = &have;
        Reader r{payload, length};
        if (type == RecStream) return ReadStream(r, driver, s);
        if (!s) return Fail("damaged: a record before its driver's stream record");
        if (s->ended) return Fail("damaged: a record after its driver's end record");
        if (type == RecCall) return ReadCall(r, *s);
        if (type == RecNote) return ReadNote(r, *s);
        return ReadEnd(r, *s);
    }

    bool ReadStream(Reader& r, uint8_t driver, const Stream* have) {
        if (have) return Fail("two recordings of one driver in one file");
        Stream fresh;
        fresh.driver = driver;
        // The version first: a newer format's stream record may differ in
        // everything after it.
        fresh.version = r.U16();
        if (r.ok && fresh.version != kFormatVersion)
            return Fail(("format version " + std::to_string(fresh.version) + "; this build reads version " +
                         std::to_string(kFormatVersion)).c_str());
        r.U16();
        fresh.processId = r.U32();
        fresh.processStart = r.U64();
        fresh.frequency = r.U64();
        fresh.opened = r.U64();
        fresh.realDriver = r.Str();
        fresh.commandLine = r.Str();
        if (!r.ok || r.at != r.n) return Fail("damaged: malformed stream record");
        out_.streams.push_back(std::move(fresh));
        return true;
    }

    bool ReadCall(Reader& r, Stream& s) {
        Call c;
        if (const char* wrong = ParseCall(r, s.driver, c))
            return Fail((std::string("damaged: malformed call record: ") + wrong).c_str());
        if (c.seq != s.calls.size() + 1) return Fail("damaged: calls out of order");
        s.calls.push_back(std::move(c));
        return true;
    }

    bool ReadNote(Reader& r, Stream& s) {
        Note note;
        note.after = r.U32();
        note.slot = r.U16();
        note.sent = r.U8();
        r.U8();
        note.message = r.U32();
        note.wParam = r.U64();
        note.lParam = r.U64();
        note.ticks = r.U64();
        // A notification always arrives at one of the tap's windows.
        if (!r.ok || r.at != r.n || note.slot == kNoSlot || note.sent > 1)
            return Fail("damaged: malformed notification record");
        s.notes.push_back(note);
        return true;
    }

    bool ReadEnd(Reader& r, Stream& s) {
        const uint32_t calls = r.U32(), notes = r.U32();
        r.U64();
        if (!r.ok || r.at != r.n || calls != s.calls.size() || notes != s.notes.size())
            return Fail("damaged: the end record does not count what came before it");
        s.ended = true;
        return true;
    }

    // Every stream ends with its end record, unless unfinished recordings
    // are taken. A notification that came while a call was still running
    // at the recording's end (or its cut) belongs after the last call
    // recorded.
    bool EndStreams() {
        for (Stream& s : out_.streams) {
            if (!s.ended && !unfinished_)
                return Refuse(std::string("incomplete: the ") + DriverName(s.driver) +
                              " driver's recording has no end record (the file was cut, or the recorded "
                              "process did not end normally: replay it with --unfinished)");
            for (Note& note : s.notes)
                if (note.after > s.calls.size()) note.after = static_cast<uint32_t>(s.calls.size());
        }
        return true;
    }

    const uint8_t* data_;
    size_t n_;
    Recording& out_;
    std::string& error_;
    bool unfinished_;
    size_t at_ = 0;
};

} // namespace

bool ParseRecording(const uint8_t* data, size_t n, Recording& out, std::string& error, bool unfinished) {
    // A file whose records do not fit in this process's memory is refused
    // as any other it cannot take.
    try {
        return RecordingParser(data, n, out, error, unfinished).Parse();
    } catch (const std::bad_alloc&) {
        out.streams.clear();
        error = "too large: the recording does not fit in this process's memory";
        return false;
    }
}

std::string Describe(const Call& c, bool withAnswer) {
    std::string t = OpName(c.op) ? OpName(c.op) : "?";
    t += "(id " + std::to_string(c.id);
    if (c.op >= OpDioDmSetBuffer) t += ", direction " + std::to_string(c.direction);
    for (uint8_t i = 0; i < c.inputs; ++i) t += ", " + std::to_string(c.in[i]);
    const OpInfo* info = FindOp(c.op);
    const bool handsWindow = info && info->handsWindow;
    if (handsWindow) t += c.slot != kNoSlot ? ", window" : ", no window";
    t += ")";
    if (withAnswer) {
        if (c.outputs > 0) {
            t += " answering";
            for (uint8_t i = 0; i < c.outputs; ++i) t += " " + std::to_string(c.out[i]);
        }
        t += " -> " + std::to_string(c.result);
    }
    return t;
}

} // namespace vtap
