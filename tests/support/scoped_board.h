// A board registered for the life of a scope, released on the same thread.
#pragma once
#include <windows.h>

#include <cstdint>

#include "velkaron_api.h"

namespace e2e {

struct ScopedBoard {
    // `kind` Velkaron_KindCounter or Velkaron_KindDio; every queue gets
    // `capacity`. `rc` is the registration's result.
    ScopedBoard(int16_t boardId, int32_t kind, uint32_t capacity = 16);
    ~ScopedBoard();
    ScopedBoard(const ScopedBoard&) = delete;
    ScopedBoard& operator=(const ScopedBoard&) = delete;

    int16_t id;
    int32_t rc = -1;
    HWND window = nullptr;
};

} // namespace e2e
