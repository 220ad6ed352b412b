#include "tap_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vtap {

namespace {

// --- little-endian payload writer and reader --------------------------------

struct Writer {
    std::vector<uint8_t> own;
    std::vector<uint8_t>& b = own;
    Writer() = default;
    explicit Writer(std::vector<uint8_t>& into) : b(into) {}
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
    void Bytes(const void* p, size_t n) {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    }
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
            for (uint64_t j = 0; j < k; ++j) put(static_cast<uint32_t>(z));
            break;
        case Nibbles:
            if (n - at < (k + 1) / 2) return false;
            for (uint64_t j = 0; j < k; ++j) put((bytes[at + j / 2] >> ((j & 1) * 4)) & 0xF);
            at += static_cast<size_t>((k + 1) / 2);
            break;
        case Literal:
            for (uint64_t j = 0; j < k; ++j) {
                if (!GetVarint(bytes, n, at, z) || z > 0xFFFFFFFFu) return false;
                put(static_cast<uint32_t>(z));
            }
            break;
        default:
            return false;
        }
    }
    return i == count;
}


const char* OpName(uint16_t op) {
    switch (op) {
    case OpCntSamplingSetBuffer: return "CntSamplingSetBuffer";
    case OpCntSamplingStart: return "CntSamplingStart";
    case OpCntSamplingStop: return "CntSamplingStop";
    case OpCntGetSamplingWritePointer: return "CntGetSamplingWritePointer";
    case OpCntNotifyCountUp: return "CntNotifyCountUp";
    case OpCntNotifyCounterError: return "CntNotifyCounterError";
    case OpCntNotifyCarryBorrow: return "CntNotifyCarryBorrow";
    case OpCntNotifyTimer: return "CntNotifyTimer";
    case OpCntNotifySamplingStop: return "CntNotifySamplingStop";
    case OpCntNotifySamplingCount: return "CntNotifySamplingCount";
    case OpCntGetSamplingStatus: return "CntGetSamplingStatus";
    case OpCntGetSamplingCount: return "CntGetSamplingCount";
    case OpDioDmSetBuffer: return "DioDmSetBuffer";
    case OpDioDmSetStopNumber: return "DioDmSetStopNumber";
    case OpDioDmSetStopTrigger: return "DioDmSetStopTrigger";
    case OpDioDmTransferStart: return "DioDmTransferStart";
    case OpDioDmTransferStop: return "DioDmTransferStop";
    case OpDioDmGetWritePointer: return "DioDmGetWritePointer";
    case OpDioNotifyEdge: return "DioNotifyEdge";
    case OpDioNotifyTransfer: return "DioNotifyTransfer";
    case OpDioNotifyCount: return "DioNotifyCount";
    default: return nullptr;
    }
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

void AppendRecord(std::vector<uint8_t>& out, uint8_t type, uint8_t driver,
                  const std::vector<uint8_t>& payload) {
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

void AppendCall(std::vector<uint8_t>& out, uint8_t driver, const Call& c) {
    const size_t start = out.size();
    Writer w(out);
    w.U32(kRecordMagic);
    w.U8(RecCall);
    w.U8(driver);
    w.U16(0);
    w.U32(0); // the payload's length, known once it is written
    PutCall(w, c);
    const uint32_t length = static_cast<uint32_t>(out.size() - start - kRecordHeaderBytes);
    std::memcpy(out.data() + start + 8, &length, 4);
    const uint32_t crc = Crc32(out.data() + start, out.size() - start);
    w.U32(crc);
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

bool ParseCall(Reader& r, Call& c) {
    c.seq = r.U32();
    c.op = r.U16();
    c.id = static_cast<int16_t>(r.U16());
    c.direction = static_cast<int16_t>(r.U16());
    c.inputs = r.U8();
    c.outputs = r.U8();
    c.pointers = r.U8();
    r.U8();
    c.result = static_cast<int32_t>(r.U32());
    if (c.inputs > 4 || c.outputs > 3) return false;
    for (uint8_t i = 0; i < c.inputs; ++i) c.in[i] = static_cast<int64_t>(r.U64());
    for (uint8_t i = 0; i < c.outputs; ++i) c.out[i] = static_cast<int64_t>(r.U64());
    c.slot = r.U16();
    c.thread = r.U32();
    c.start = r.U64();
    c.end = r.U64();
    const uint32_t stretches = r.U32();
    if (!r.ok || stretches > 2 || OpName(c.op) == nullptr) return false;
    for (uint32_t k = 0; k < stretches; ++k) {
        Stretch s;
        s.offset = r.U32();
        s.count = r.U32();
        s.stride = r.U32();
        const uint32_t bytes = r.U32();
        if (!r.ok || s.stride == 0 || r.n - r.at < bytes) return false;
        s.bytes.assign(r.p + r.at, r.p + r.at + bytes);
        r.at += bytes;
        c.stretches.push_back(std::move(s));
    }
    return r.ok;
}

} // namespace

bool ParseRecording(const uint8_t* data, size_t n, Recording& out, std::string& error, bool unfinished) {
    out.streams.clear();
    char text[256];
    size_t at = 0;
    auto fail = [&](const char* what) {
        std::snprintf(text, sizeof text, "%s (record at byte %zu of %zu)", what, at, n);
        error = text;
        return false;
    };
    if (n == 0) {
        error = "the file is empty";
        return false;
    }
    while (at < n) {
        if (n - at < kRecordHeaderBytes) {
            if (unfinished && at > 0) break;
            return fail("truncated: the file ends inside a record header");
        }
        uint32_t magic, length;
        std::memcpy(&magic, data + at, 4);
        std::memcpy(&length, data + at + 8, 4);
        const uint8_t type = data[at + 4], driver = data[at + 5];
        if (magic != kRecordMagic)
            return fail(at == 0 ? "not a tap recording (no record mark at its start)"
                                : "damaged: no record starts here");
        if (length > kMaxPayloadBytes) return fail("damaged: impossible record length");
        if (n - at - kRecordHeaderBytes < static_cast<size_t>(length) + 4) {
            if (unfinished && at > 0) break;
            return fail("truncated (or a record length damaged): the file ends inside a record");
        }
        const uint8_t* payload = data + at + kRecordHeaderBytes;
        uint32_t crc;
        std::memcpy(&crc, payload + length, 4);
        if (Crc32(data + at, kRecordHeaderBytes + length) != crc)
            return fail("damaged: a record's check sum does not match its bytes");
        if (driver != DriverCounter && driver != DriverDio) return fail("damaged: unknown driver");
        Stream* s = nullptr;
        for (Stream& have : out.streams)
            if (have.driver == driver) s = &have;
        Reader r{payload, length};
        if (type == RecStream) {
            if (s) return fail("two recordings of one driver in one file");
            Stream fresh;
            fresh.driver = driver;
            fresh.version = r.U16();
            r.U16();
            fresh.processId = r.U32();
            fresh.processStart = r.U64();
            fresh.frequency = r.U64();
            fresh.opened = r.U64();
            fresh.realDriver = r.Str();
            fresh.commandLine = r.Str();
            if (!r.ok) return fail("damaged: malformed stream record");
            if (fresh.version != kFormatVersion) {
                std::snprintf(text, sizeof text, "format version %u; this build reads version %u",
                              fresh.version, kFormatVersion);
                return fail(text);
            }
            out.streams.push_back(std::move(fresh));
        } else if (!s) {
            return fail("damaged: a record before its driver's stream record");
        } else if (s->ended) {
            return fail("damaged: a record after its driver's end record");
        } else if (type == RecCall) {
            Call c;
            if (!ParseCall(r, c) || r.at != r.n) return fail("damaged: malformed call record");
            if (c.seq != s->calls.size() + 1) return fail("damaged: calls out of order");
            s->calls.push_back(std::move(c));
        } else if (type == RecNote) {
            Note note;
            note.after = r.U32();
            note.slot = r.U16();
            note.sent = r.U8();
            r.U8();
            note.message = r.U32();
            note.wParam = r.U64();
            note.lParam = r.U64();
            note.ticks = r.U64();
            if (!r.ok || r.at != r.n) return fail("damaged: malformed notification record");
            s->notes.push_back(note);
        } else if (type == RecEnd) {
            const uint32_t calls = r.U32(), notes = r.U32();
            r.U64();
            if (!r.ok || calls != s->calls.size() || notes != s->notes.size())
                return fail("damaged: the end record does not count what came before it");
            // A notification that came while a call was still running at the
            // process's end belongs after the last call recorded.
            for (Note& note : s->notes)
                if (note.after > calls) note.after = calls;
            s->ended = true;
        } else {
            return fail("damaged: unknown record type");
        }
        at += kRecordHeaderBytes + length + 4;
    }
    for (const Stream& s : out.streams) {
        if (!s.ended && !unfinished) {
            std::snprintf(text, sizeof text,
                          "incomplete: the %s driver's recording has no end record (the file "
                          "was cut, or the recorded process did not end normally: replay it "
                          "with --unfinished)",
                          DriverName(s.driver));
            error = text;
            return false;
        }
    }
    return true;
}

std::string Describe(const Call& c, bool withAnswer) {
    std::string t = OpName(c.op) ? OpName(c.op) : "?";
    t += "(id " + std::to_string(c.id);
    if (c.op >= OpDioDmSetBuffer) t += ", direction " + std::to_string(c.direction);
    for (uint8_t i = 0; i < c.inputs; ++i) t += ", " + std::to_string(c.in[i]);
    const bool handsWindow = c.op == OpCntNotifyCountUp || c.op == OpCntNotifyCounterError ||
                             c.op == OpCntNotifyCarryBorrow || c.op == OpCntNotifyTimer ||
                             c.op == OpCntNotifySamplingStop || c.op == OpCntNotifySamplingCount ||
                             c.op == OpDioNotifyEdge || c.op == OpDioNotifyTransfer || c.op == OpDioNotifyCount;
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
