// Value-by-value reference models of the sample ring (copy in, stretch
// choice, readout) and a rig that holds a BoardEntry with buffers of exactly
// their sizes, so the sanitizers catch any access outside them. Shared by
// the unit tests, the native property tests and the fuzzer.
#pragma once
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/board_table.h"

namespace model {

// The ring as the rules describe it, one frame at a time.
struct Ring {
    uint32_t capacity = 1;
    uint32_t channels = 1;
    int32_t stopWhenFull = 0;
    uint32_t fill = 0, total = 0, r = 0, w = 0;
    std::vector<uint32_t> values; // capacity * channels

    // One arriving frame. False when a stop-when-full ring is (or just
    // became) full: the caller stops the stretch there. A frame that meets
    // an already full stop-when-full ring is dropped, not stored.
    bool Store(const uint32_t* frame) {
        if (stopWhenFull != 0 && fill == capacity) return false;
        for (uint32_t c = 0; c < channels; ++c) values[static_cast<size_t>(w) * channels + c] = frame[c];
        w = (w + 1 == capacity) ? 0 : w + 1;
        if (fill < capacity) ++fill;
        ++total;
        if (fill == capacity) {
            if (stopWhenFull != 0) return false;
            r = w;
        }
        return true;
    }

    // CopyFrames(from, to): XferDone or XferFull.
    int32_t Copy(const std::vector<uint32_t>& driver, uint32_t driverCapacity, uint32_t from, uint32_t to) {
        if (from >= driverCapacity || to > driverCapacity || from >= to) return velkaron::XferDone;
        for (uint32_t f = from; f < to; ++f)
            if (!Store(&driver[static_cast<size_t>(f) * channels])) return velkaron::XferFull;
        return velkaron::XferDone;
    }

    // The readout: overwrite mode the newest min(N, unread) frames and the
    // ring ends empty; stop-when-full mode the oldest min(N, unread) frames.
    // Oldest first in both. Returns the values delivered. A read of no
    // frames changes nothing (the export answers it before any ring work).
    std::vector<uint32_t> Take(uint32_t wanted) {
        std::vector<uint32_t> out;
        if (wanted == 0) return out;
        const uint32_t n = wanted < fill ? wanted : fill;
        const uint32_t skip = stopWhenFull == 0 ? fill - n : 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t frame = static_cast<uint32_t>((static_cast<uint64_t>(r) + skip + i) % capacity);
            for (uint32_t c = 0; c < channels; ++c) out.push_back(values[static_cast<size_t>(frame) * channels + c]);
        }
        if (stopWhenFull == 0) {
            r = w;
            fill = 0;
        } else {
            r = static_cast<uint32_t>((static_cast<uint64_t>(r) + n) % capacity);
            fill -= n;
        }
        return out;
    }
};

// The driver position recorded by the previous completed transfer.
struct Position {
    uint32_t lastWritePointer = 0, lastCount = 0, lastCarry = 0;
};

// ApplyWritePosition: the driver frames a transfer copies, in order, fed to
// the ring one by one. Ok, or XferFull when the stretch met a full
// stop-when-full ring.
inline int32_t Apply(Ring& ring, Position& pos, const std::vector<uint32_t>& driver, uint32_t driverCapacity,
                     int firstPass, uint32_t wp, uint32_t count, uint32_t carry) {
    if (count == pos.lastCount && carry == pos.lastCarry) return velkaron::Ok; // nothing written
    std::vector<uint32_t> frames;
    const uint32_t last = pos.lastWritePointer;
    const uint64_t running = (static_cast<uint64_t>(carry) << 32) | count;
    const uint64_t recorded = (static_cast<uint64_t>(pos.lastCarry) << 32) | pos.lastCount;
    // First pass, pointer 0: nothing yet, unless the count says at least one
    // whole buffer was written.
    const bool lapOrMore = running > recorded && running - recorded >= driverCapacity;
    if (firstPass == 1 && wp == 0 && !lapOrMore) return velkaron::Ok;
    const bool lapped = running > recorded && running - recorded > driverCapacity;
    if (lapped && ring.stopWhenFull != 0) {
        // More than one buffer's worth since the last step: nothing is
        // stored and the acquisition stops as overflowed.
        pos.lastWritePointer = wp;
        pos.lastCount = count;
        pos.lastCarry = carry;
        return velkaron::XferFull;
    }
    if (lapped) {
        // Overwrite: the whole buffer, oldest first from the write pointer.
        for (uint32_t f = wp; f < driverCapacity; ++f) frames.push_back(f);
        if (wp <= driverCapacity)
            for (uint32_t f = 0; f < wp; ++f) frames.push_back(f);
    } else if (wp > last) {
        // A pointer beyond the buffer makes the stretch unusable.
        if (wp <= driverCapacity)
            for (uint32_t f = last; f < wp; ++f) frames.push_back(f);
    } else {
        // Wrapped, or one whole lap when wp == last: to the end, then from 0
        // (unless the pointer lies beyond the buffer).
        for (uint32_t f = last; f < driverCapacity; ++f) frames.push_back(f);
        if (wp <= driverCapacity)
            for (uint32_t f = 0; f < wp; ++f) frames.push_back(f);
    }
    int32_t result = velkaron::Ok;
    for (uint32_t f : frames)
        if (!ring.Store(&driver[static_cast<size_t>(f) * ring.channels])) {
            result = velkaron::XferFull;
            break;
        }
    pos.lastWritePointer = wp;
    pos.lastCount = count;
    pos.lastCarry = carry;
    return result;
}

// A BoardEntry with a ring and a driver buffer of exactly their sizes, and
// the model that mirrors it.
struct Rig {
    std::unique_ptr<velkaron::BoardEntry> entry{new velkaron::BoardEntry()};
    std::vector<uint32_t> ring;
    std::vector<uint32_t> driver;
    Ring m;
    Position pos;

    Rig(uint32_t capacity, uint32_t driverCapacity, uint32_t channels, int32_t stopWhenFull)
        : ring(static_cast<size_t>(capacity) * channels), driver(static_cast<size_t>(driverCapacity) * channels) {
        velkaron::BoardEntry& e = *entry;
        e.ring.channels = static_cast<int16_t>(channels);
        e.ring.capacity = capacity;
        e.driver.capacity = driverCapacity;
        e.ring.stopWhenFull = stopWhenFull;
        e.ring.values = ring.data();
        e.driver.buffer = driver.data();
        m.capacity = capacity;
        m.channels = channels;
        m.stopWhenFull = stopWhenFull;
        m.values.assign(ring.size(), 0);
    }

    // Puts both into the same ring state (which must keep the invariants).
    void SetState(uint32_t fill, uint32_t r, uint32_t total) {
        m.fill = fill;
        m.r = r;
        m.w = static_cast<uint32_t>((static_cast<uint64_t>(r) + fill) % m.capacity);
        m.total = total;
        entry->ring.fill = static_cast<int32_t>(fill);
        entry->ring.readIndex = r;
        entry->ring.writeIndex = m.w;
        entry->ring.total = static_cast<int32_t>(total);
    }
    void SetRingValues(const std::vector<uint32_t>& values) {
        ring = values;
        entry->ring.values = ring.data(); // same size, but keep the pointer honest
        m.values = values;
    }
    void SetPosition(uint32_t wp, uint32_t count, uint32_t carry) {
        pos = {wp, count, carry};
        entry->driver.lastWritePointer = wp;
        entry->driver.lastCount = count;
        entry->driver.lastCarry = carry;
    }

    bool Agrees() const {
        const velkaron::BoardEntry& e = *entry;
        const uint32_t fill = static_cast<uint32_t>(e.ring.fill.load());
        const uint32_t w = e.ring.writeIndex.load();
        return e.ring.readIndex < e.ring.capacity && w < e.ring.capacity && fill <= e.ring.capacity &&
               (static_cast<uint64_t>(e.ring.readIndex) + fill) % e.ring.capacity == w && fill == m.fill &&
               static_cast<uint32_t>(e.ring.total.load()) == m.total && e.ring.readIndex == m.r && w == m.w &&
               e.driver.lastWritePointer == pos.lastWritePointer && e.driver.lastCount == pos.lastCount &&
               e.driver.lastCarry == pos.lastCarry && ring == m.values;
    }

    // Empty when entry and model agree and the entry keeps the ring
    // invariants; otherwise what differs.
    std::string Diff() const {
        if (Agrees()) return {};
        std::ostringstream d;
        const velkaron::BoardEntry& e = *entry;
        const uint32_t fill = static_cast<uint32_t>(e.ring.fill.load());
        const uint32_t w = e.ring.writeIndex.load();
        if (e.ring.readIndex >= e.ring.capacity || w >= e.ring.capacity) d << "index out of range; ";
        if (fill > e.ring.capacity) d << "fill above capacity; ";
        if ((static_cast<uint64_t>(e.ring.readIndex) + fill) % e.ring.capacity != w) d << "fill does not span read to write; ";
        if (fill != m.fill) d << "fill " << fill << " model " << m.fill << "; ";
        if (static_cast<uint32_t>(e.ring.total.load()) != m.total)
            d << "total " << static_cast<uint32_t>(e.ring.total.load()) << " model " << m.total << "; ";
        if (e.ring.readIndex != m.r) d << "readIndex " << e.ring.readIndex << " model " << m.r << "; ";
        if (w != m.w) d << "writeIndex " << w << " model " << m.w << "; ";
        if (e.driver.lastWritePointer != pos.lastWritePointer || e.driver.lastCount != pos.lastCount ||
            e.driver.lastCarry != pos.lastCarry)
            d << "recorded position " << e.driver.lastWritePointer << "/" << e.driver.lastCount << "/" << e.driver.lastCarry
              << " model " << pos.lastWritePointer << "/" << pos.lastCount << "/" << pos.lastCarry << "; ";
        for (size_t i = 0; i < ring.size(); ++i)
            if (ring[i] != m.values[i]) {
                d << "ring value " << i << " is " << ring[i] << " model " << m.values[i] << "; ";
                break;
            }
        return d.str();
    }
};

// A driver that writes frames into its buffer on its own, from frame `pos`
// on with the values `next`, `next` + 1, ..., wrapping at the buffer's end,
// and counts the frames in two 32-bit halves (count, carry).
struct Driver {
    uint32_t pos = 0;
    uint64_t written = 0;
    uint32_t next = 1;
    void Write(Rig& rig, uint32_t frames) {
        const uint32_t dc = rig.entry->driver.capacity;
        const uint32_t ch = rig.m.channels;
        for (uint32_t i = 0; i < frames; ++i) {
            for (uint32_t c = 0; c < ch; ++c) rig.driver[static_cast<size_t>(pos) * ch + c] = next++;
            pos = pos + 1 == dc ? 0 : pos + 1;
            ++written;
        }
    }
    uint32_t Count() const { return static_cast<uint32_t>(written); }
    uint32_t Carry() const { return static_cast<uint32_t>(written >> 32); }
};

// Small deterministic generator (splitmix64), so every run sees the same cases.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t U32() { return static_cast<uint32_t>(Next()); }
    // Uniform in [lo, hi].
    uint32_t Range(uint32_t lo, uint32_t hi) { return lo + static_cast<uint32_t>(Next() % (uint64_t(hi) - lo + 1)); }
    bool Chance(uint32_t percent) { return Next() % 100 < percent; }
};

} // namespace model
