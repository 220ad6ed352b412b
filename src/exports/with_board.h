// The export layer's one lookup: every export checks its pointers, then
// runs its work on the board the id names, or answers `notFound`.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

template <typename Fn>
int32_t WithBoard(int16_t id, int32_t notFound, Fn&& fn) {
    BoardEntry* entry = FindEntry(id);
    return entry ? fn(*entry) : notFound;
}

} // namespace velkaron
