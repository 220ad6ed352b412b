// Exports: board registration and release, and the board window handle.
#include "board/registration.h"
#include "exports/with_board.h"

using namespace velkaron;

extern "C" int32_t Velkaron_Init(int16_t id, int32_t* window, uint32_t capacity,
                                 uint32_t capacity57, uint32_t capacity56) noexcept {
    if (!window) return ErrBadArgument;
    return RegisterBoard(id, KindCounter, window, capacity, VELKARON_QUEUE_SAMPLING_COUNT,
                         capacity57, VELKARON_QUEUE_SAMPLING_STOP, capacity56);
}

extern "C" int32_t Velkaron_DioInit(int16_t id, int32_t* window, uint32_t capacity,
                                    uint32_t capacity63, uint32_t capacity60) noexcept {
    if (!window) return ErrBadArgument;
    return RegisterBoard(id, KindDio, window, capacity, VELKARON_QUEUE_DIO_COUNT, capacity63,
                         VELKARON_QUEUE_TRANSFER, capacity60);
}

// The release behind Velkaron_Term (exports/term_thunk.S), which always
// answers 0. This answers the module reference to give back on the way out,
// or null: once the last board window is gone the library no longer keeps
// itself loaded, and that reference may be the module's last when the host
// unloaded while boards were registered, so it is given back only where no
// code of this module is left to run.
extern "C" void* VelkaronReleaseForTerm(int16_t id) noexcept {
    WithBoardControl(id, Ok, [](BoardEntry& e) { return ReleaseBoard(e); });
    return TakeBackModuleReference();
}

extern "C" int32_t Velkaron_GetWinHandle(int16_t id, VelkaronHwnd* window) noexcept {
    if (!window) return ErrBadArgument;
    return WithBoard(id, ErrNotRegistered, [&](BoardEntry& e) {
        *window = static_cast<VelkaronHwnd>(e.reg.window);
        return Ok;
    });
}
