// The library's names for the constants of the public header. Every value
// comes from include/velkaron.h; only the library's internal results and
// sizes are defined here.
#pragma once
#include <cstdint>

#ifndef VELKARON_NO_DLLIMPORT
#define VELKARON_NO_DLLIMPORT
#endif
#include "velkaron.h"

namespace velkaron {

enum Result : int32_t {
    Ok = Velkaron_Ok,
    ErrNotSetUp = Velkaron_ErrNotSetUp,
    ErrPatternTooLarge = Velkaron_ErrPatternTooLarge,
    ErrBadArgument = Velkaron_ErrBadArgument,
    ErrTableFull = Velkaron_ErrTableFull,
    ErrNotRegistered = Velkaron_ErrNotRegistered,
    ErrNoMemory = Velkaron_ErrNoMemory,
    ErrBusy = Velkaron_ErrBusy,
    ErrNotEnoughData = Velkaron_ErrNotEnoughData,
    ErrOverflowed = Velkaron_ErrOverflowed,
    ErrNoDriver = Velkaron_ErrNoDriver,
    ErrFramesOwed = Velkaron_ErrFramesOwed,
    ErrFramesLost = Velkaron_ErrFramesLost,
    ErrWrongKind = Velkaron_ErrWrongKind,
    // Internal results of the ring copy; never returned by an export.
    XferDone = 40001, // the whole stretch was copied
    XferFull = 40003, // a stop-when-full ring is full
};

constexpr int kBoardCount = 256;
constexpr int kQueueCount = VELKARON_QUEUE_COUNT;
constexpr int kEdgeBits = 32;
constexpr int16_t kFreeId = -1;

constexpr int16_t KindCounter = Velkaron_KindCounter;
constexpr int16_t KindDio = Velkaron_KindDio;

// The `status` word.
constexpr int32_t CounterRunning = Velkaron_CounterRunning;
constexpr int32_t CounterStopped = Velkaron_CounterStopped;
constexpr int32_t DioRunning = Velkaron_DioRunning;
constexpr int32_t DioStopped = Velkaron_DioStopped;
constexpr int32_t Overflowed = Velkaron_Overflowed;

constexpr int16_t DioTermInput = Velkaron_DioTermInput;
constexpr int16_t DioTermOutput = Velkaron_DioTermOutput;

constexpr int16_t DirInput = Velkaron_DirInput;
constexpr int16_t DirOutput = Velkaron_DirOutput;

constexpr int16_t ReadExact = Velkaron_ReadExact;

enum RingState : int32_t {
    RingEmpty = Velkaron_RingEmpty,
    RingDataWaiting = Velkaron_RingDataWaiting,
    RingOverflowed = Velkaron_RingOverflowed,
    RingFramesOwed = Velkaron_RingFramesOwed,
};

} // namespace velkaron
