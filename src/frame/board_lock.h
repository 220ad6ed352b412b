// The board lock: held exclusively by the transfer, the readouts, the count
// snapshot and the publish and release of a board's buffers. It sits inside
// the BoardEntry and is zero-initialised, so no set-up can fail on it and no
// teardown can close it under a waiting thread.
#pragma once
#include "frame/board_table.h"
#include "os/os.h"

namespace velkaron {

class BoardLock : public LockGuard {
public:
    explicit BoardLock(BoardEntry& entry) : LockGuard(&entry.lock) {}
};

// The board's control lock (see BoardEntry::control).
class ControlLock : public LockGuard {
public:
    explicit ControlLock(BoardEntry& entry) : LockGuard(&entry.control) {}
};

} // namespace velkaron
