// Fuzz target: a small ring and driver buffer driven by a byte-encoded run of
// driver writes, transfers (true or odd write positions) and reads in either
// policy, checked against the value-by-value model after every step.
//
// Input: 4 header bytes (ring capacity, driver capacity, channels, policy and
// starting counts), then operations: one opcode byte (bits 0-2 the operation,
// bit 3 its flag: first pass or exact) and its operands; missing operand
// bytes read as 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "acquisition/readout.h"
#include "acquisition/sample_ring.h"
#include "support/ring_model.h"

using namespace velkaron;

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

[[noreturn]] void Fail(const char* what, const std::string& detail, size_t op) {
    std::fprintf(stderr, "ring fuzz: %s at operation byte %zu: %s\n", what, op, detail.c_str());
    std::abort();
}

void Check(const model::Rig& rig, size_t op) {
    const std::string d = rig.Diff();
    if (!d.empty()) Fail("entry and model differ", d, op);
}

void Transfer(model::Rig& rig, int firstPass, uint32_t wp, uint32_t count, uint32_t carry, size_t op) {
    rig.entry->driver.writePointer = wp;
    const int32_t expected =
        model::Apply(rig.m, rig.pos, rig.driver, rig.entry->driver.capacity, firstPass, wp, count, carry);
    const int32_t got = ApplyWritePosition(*rig.entry, firstPass, count, carry);
    if (got != expected) Fail("transfer result", std::to_string(got) + " model " + std::to_string(expected), op);
}

void Read(model::Rig& rig, uint32_t wanted, bool exact, size_t op) {
    // The exact read's refusal is the readout's own test before the take.
    if (exact && rig.m.fill < wanted) return;
    const uint32_t ch = rig.m.channels;
    const size_t room = static_cast<size_t>(wanted < rig.m.fill ? wanted : rig.m.fill) * ch;
    // Exactly the room the frames need: one value more would be out of bounds.
    std::vector<int32_t> out(room);
    const std::vector<uint32_t> expected = rig.m.Take(wanted);
    const uint32_t got = TakeFrames(*rig.entry, wanted, out.data());
    if (static_cast<size_t>(got) * ch != expected.size())
        Fail("frames delivered", std::to_string(got) + " model " + std::to_string(expected.size() / ch), op);
    if (exact && got != wanted) Fail("exact read", "delivered " + std::to_string(got), op);
    for (size_t v = 0; v < expected.size(); ++v)
        if (static_cast<uint32_t>(out[v]) != expected[v]) Fail("value delivered", "index " + std::to_string(v), op);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Input in{data, size};
    const uint32_t capacity = 1 + in.Next() % 24;
    const uint32_t driverCapacity = 1 + in.Next() % 24;
    const uint32_t channels = 1 + in.Next() % 3;
    const uint8_t mode = in.Next();
    const int32_t policy = (mode & 1) == 0 ? 0 : ((mode & 2) ? 1 : -1);
    model::Rig rig(capacity, driverCapacity, channels, policy);
    model::Driver drv;
    if (mode & 4) rig.SetState(0, 0, 0x7FFFFFF0u); // total about to pass the signed limit
    if (mode & 8) {
        drv.written = 0xFFFFFFF0ull; // count about to carry
        rig.SetPosition(0, 0xFFFFFFF0u, 0);
    }

    while (in.More()) {
        const size_t op = in.at;
        const uint8_t code = in.Next();
        switch (code & 7) {
        case 0: case 5: case 6: case 7: // the driver writes frames, up to two laps
            drv.Write(rig, in.Next() % (2 * driverCapacity + 1));
            break;
        case 1: // transfer of the driver's true position
            Transfer(rig, (code >> 3) & 1, drv.pos, drv.Count(), drv.Carry(), op);
            break;
        case 2: { // transfer of an odd position: beyond the buffer, count kept, carry only
            const uint8_t b = in.Next();
            const uint8_t flags = in.Next();
            const uint32_t wp = b == 0xFF ? 0xFFFFFFFFu : b % (driverCapacity + 4);
            const uint32_t count = (flags & 1) ? rig.pos.lastCount : rig.pos.lastCount + (flags >> 3) + 1;
            const uint32_t carry = (flags & 2) ? rig.pos.lastCarry + 1 : rig.pos.lastCarry;
            Transfer(rig, (flags >> 2) & 1, wp, count, carry, op);
            break;
        }
        case 3: { // read N frames
            const uint8_t b = in.Next();
            const uint32_t wanted = b == 0xFF ? 0xFFFFFFFFu : b % (2 * capacity + 2);
            Read(rig, wanted, (code >> 3) & 1, op);
            break;
        }
        case 4: // exactly one lap written between two transfers
            drv.Write(rig, driverCapacity);
            Transfer(rig, 0, drv.pos, drv.Count(), drv.Carry(),
                     op);
            break;
        }
        Check(rig, op);
    }
    return 0;
}
