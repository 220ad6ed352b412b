// Exports: board registration and release, and the board window handle.
#include "board/registration.h"
#include "drivers/kcnt.h"
#include "drivers/kdio.h"
#include "exports/with_board.h"

using namespace velkaron;

extern "C" int32_t Velkaron_Init(int16_t id, int32_t* window, uint32_t capacity,
                                 uint32_t capacity57, uint32_t capacity56) noexcept {
    if (!window) return ErrBadArgument;
    // A board whose driver library is missing is refused here, not at its
    // first driver call (the library loads on first use).
    if (!CounterDriverLoaded()) {
        *window = 0;
        return ErrNoDriver;
    }
    return RegisterBoard(id, KindCounter, window, capacity, VELKARON_QUEUE_SAMPLING_COUNT,
                         capacity57, VELKARON_QUEUE_SAMPLING_STOP, capacity56);
}

extern "C" int32_t Velkaron_DioInit(int16_t id, int32_t* window, uint32_t capacity,
                                    uint32_t capacity63, uint32_t capacity60) noexcept {
    if (!window) return ErrBadArgument;
    if (!DioDriverLoaded()) {
        *window = 0;
        return ErrNoDriver;
    }
    return RegisterBoard(id, KindDio, window, capacity, VELKARON_QUEUE_DIO_COUNT, capacity63,
                         VELKARON_QUEUE_TRANSFER, capacity60);
}

extern "C" int32_t Velkaron_Term(int16_t id) noexcept {
    // Answers 0 for any id, registered or not, but for the driver's refusal
    // of the output stop: the driver may still read the host's array (the
    // board is released all the same).
    return WithBoardControl(id, Ok, [](BoardEntry& e) { return ReleaseBoard(e); });
}

extern "C" int32_t Velkaron_GetWinHandle(int16_t id, VelkaronHwnd* window) noexcept {
    if (!window) return ErrBadArgument;
    return WithBoard(id, ErrNotRegistered, [&](BoardEntry& e) {
        *window = static_cast<VelkaronHwnd>(e.reg.window);
        return Ok;
    });
}
