// A simulated board of either kind: what every board has (its lock, its id
// and its clock thread) around the state of its kind.
#pragma once
#include <atomic>
#include <cstdint>

#include <windows.h>

namespace bsim {

struct BoardBase {
    SRWLOCK lock = SRWLOCK_INIT;
    SRWLOCK control = SRWLOCK_INIT; // serialises starting and joining the clock thread
    int16_t id = 0;
    HANDLE clock = nullptr;
    std::atomic<bool> clockStop{false};
};

// `State` holds everything a reset returns to its first-use value.
template <class State>
struct SimBoard : BoardBase {
    using StateType = State;
    State s;
};

} // namespace bsim
