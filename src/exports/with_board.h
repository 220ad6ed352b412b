// The export layer's one lookup: every export checks its pointers, then
// runs its work on the board the id names, or answers `notFound`.
#pragma once
#include <cstdint>

#include "frame/board_table.h"
#include "frame/board_lock.h"

namespace velkaron {

template <typename Fn>
int32_t WithBoard(int16_t id, int32_t notFound, Fn&& fn) {
    BoardEntry* entry = FindEntry(id);
    return entry ? fn(*entry) : notFound;
}

// The same for the board's control operations (set-up, teardown, start,
// stop, release, output set-up): `fn` runs under the board's control lock.
// A release that held the lock meanwhile may have freed the entry, or it
// may serve another id now: the id is looked at again under the lock.
template <typename Fn>
int32_t WithBoardControl(int16_t id, int32_t notFound, Fn&& fn) {
    BoardEntry* entry = FindEntry(id);
    if (!entry) return notFound;
    ControlLock control(*entry);
    if (entry->Id() != id) return notFound;
    return fn(*entry);
}

} // namespace velkaron
