// The native stand-in drivers' frame pattern (fake_drivers.cpp).
#pragma once
#include <cstdint>

// Whether `frame` (of `channels` values) is one the stand-in driver wrote;
// then *frameNumber is its number in the board's sequence.
bool FakeFrameIsValid(const uint32_t* frame, uint32_t channels, uint64_t* frameNumber);

// Called inside every buffer hand-over (counter or digital input), with the
// device id, before the stand-in answers; null for none.
extern void (*g_fakeOnHandOver)(int16_t id);

// Whether the stand-in driver of `id` runs: direction 1 the counter sampling
// or the digital input, direction 2 the digital output.
bool FakeIsRunning(int16_t id, int16_t direction);
