// The driver buffer sizes a set-up offers the driver, largest first; the
// set-up keeps the first size the driver accepts. Plain constants, so the
// tools that check a driver against them (the conformance kit) use the very
// same sizes.
#pragma once
#include <array>
#include <cstdint>

namespace velkaron {

constexpr int kLadderSteps = 22;
using Ladder = std::array<uint32_t, kLadderSteps>;

// `first` bytes, 30 MiB, then 2 MiB and 19 more sizes, each 100 KiB smaller
// (down to 151552 bytes).
constexpr Ladder MakeLadder(uint32_t first) {
    Ladder bytes{};
    bytes[0] = first;
    bytes[1] = 31457280u;
    for (int step = 2; step < kLadderSteps; ++step)
        bytes[step] = 2097152u - static_cast<uint32_t>(step - 2) * 102400u;
    return bytes;
}

constexpr Ladder kCounterLadder = MakeLadder(62914560u); // 60 MiB first
constexpr Ladder kDioLadder = MakeLadder(104857600u);    // 100 MiB first
static_assert(kCounterLadder[kLadderSteps - 1] == 151552u, "the ladder ends at 151552 bytes");

} // namespace velkaron
