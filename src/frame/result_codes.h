// Result codes of every export and of the internal steps.
#pragma once
#include <cstdint>

namespace velkaron {

enum Result : int32_t {
    Ok = 0,
    ErrNotSetUp = 20001,        // the board has no acquisition set up (no sample ring)
    ErrPatternTooLarge = 21100, // output pattern with its repetitions is too large
    ErrBadArgument = 30001,     // null pointer, bad queue or bit number, unknown board (subscriptions)
    ErrTableFull = 30002,       // no free board entry
    ErrNotRegistered = 30003,   // no registered board has the id
    ErrNoMemory = 30004,        // a storage allocation failed
    ErrBusy = 30006,            // id already registered, or an acquisition is set up
    ErrNotEnoughData = 30007,   // exact read asked for more frames than are unread
    ErrOverflowed = 30009,      // the acquisition stopped because its ring became full
    XferDone = 40001,           // internal: CopyFrames copied its whole stretch
    XferFull = 40003,           // internal: CopyFrames stopped on a full stop-when-full ring
};

} // namespace velkaron
