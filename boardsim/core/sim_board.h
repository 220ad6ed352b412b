// A simulated board of either kind: what every board has (its lock, its id
// and its clock thread) around the state of its kind.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace bsim {

struct BoardBase {
    SRWLOCK lock = SRWLOCK_INIT;
    SRWLOCK control = SRWLOCK_INIT; // serialises starting and joining the clock thread
    int16_t id = 0;
    HANDLE clock = nullptr;
    std::atomic<bool> clockStop{false};
    // Driver calls waiting for `lock`: the clock thread lets them in between
    // two of its writes (see ClockMain).
    std::atomic<uint32_t> waiting{0};
};

// `State` holds everything a reset returns to its first-use value.
template <class State>
struct SimBoard : BoardBase {
    using StateType = State;
    State s;
};

// Which field of a board's state holds the window a notification goes to.
template <class State>
struct WindowRoute {
    uint32_t message;
    HWND State::*window;
};

// The window `routes` name for `message`; null when none does.
template <class State, size_t N>
HWND RoutedWindow(const WindowRoute<State> (&routes)[N], const State& s, uint32_t message) {
    for (const WindowRoute<State>& route : routes) {
        if (route.message == message) {
            return s.*(route.window);
        }
    }
    return nullptr;
}

} // namespace bsim
