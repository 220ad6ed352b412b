// The stall watch: how long the machine held this process, or the delivery
// of its window messages. A loaded machine can hold every thread (the
// simulated board's clock too) or the system's message delivery for
// seconds; a check that judges how long a driver took, or how long it
// stayed still, measures by the watch's active time, not by the wall clock.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>

#include "clock.h"

namespace conform {

class StallWatch {
public:
    // Starts the watch thread; it adds up every gap of its own 5 ms waits
    // on its message queue beyond 50 ms, from the moment it was created.
    StallWatch();
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // NowSeconds less the time the watch saw the process or its message
    // delivery held.
    double ActiveSeconds() const;
    // The seconds of [from, to] (NowSeconds) in which the watch saw a hold.
    // Waits first for the watch to have seen a hold just ended (up to 0.5 s).
    double HeldSeconds(double from, double to) const;

private:
    struct Stall {
        double from, to;
    };
    static DWORD WINAPI ThreadMain(void* self);
    void Watch();

    HANDLE quit_ = nullptr;
    HANDLE thread_ = nullptr;
    double createdAt_ = 0.0;
    std::atomic<double> held_{0.0};    // seconds held so far
    std::atomic<uint64_t> turns_{0};   // the watch's waits so far
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::deque<Stall> stalls_; // the newest, under lock_
};

} // namespace conform
