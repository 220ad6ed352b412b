// Release by device id, as the tests write it: the board with this id, if
// any, goes the way Velkaron_Term takes it.
#pragma once
#include <cstdint>

#include "board/registration.h"

namespace velkaron {

inline int32_t ReleaseBoard(int16_t id) {
    BoardEntry* entry = FindEntry(id);
    return entry ? ReleaseBoard(*entry) : Ok;
}

} // namespace velkaron
