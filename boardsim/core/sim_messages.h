// The notifications the simulated drivers post to subscribed windows, and
// the codes some of them carry in lparam.
#pragma once
#include <cstdint>

namespace bsim {

enum SimMessage : uint32_t {
    kCntMsgCountUp = 0x1100, // + channel 0..7
    kCntMsgStarted = 0x1140,
    kCntMsgError = 0x1141,
    kCntMsgCarryBorrow = 0x1142,
    kCntMsgStopped = 0x1150,
    kCntMsgCount = 0x1151,
    kDioMsgEdge = 0x1300,
    kDioMsgTrigger = 0x1340,
    kDioMsgTransfer = 0x1350,
    kDioMsgCount = 0x1360
};

// Low 16 bits of the lparam of kCntMsgCarryBorrow.
enum CntCarryKind : int32_t { kCntKindCarry = 1, kCntKindBorrow = 2, kCntKindTimer = 3 };

// lparam of kDioMsgTransfer.
enum DioTransferEvent : int32_t {
    kDioWrapped = 0,   // input buffer wrapped
    kDioInStopped = 1, // input transfer stopped
    kDioOutEnded = 2,  // output reached its stop number or buffer end
    kDioOverrun = 3
};

} // namespace bsim
