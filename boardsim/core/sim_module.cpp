/*
 * Holds the one driver state and answers position queries by splitting a 64-bit count: 0x100000005
 * gives count 5, carry 1.
 */
#include "sim_module.h"

namespace bsim {

namespace {
DriverState g_driver;
} // namespace

DriverState& Driver() { return g_driver; }

int32_t AnswerPosition(BoardSimCall& call, uint32_t pointer, uint64_t running,
                       uint32_t* writePointer, uint32_t* count, uint32_t* carry) {
    // Checked before any write, so a refused query changes neither outputs nor logged arguments.
    if (writePointer == nullptr || count == nullptr || carry == nullptr) {
        return BSIM_ERR_BAD_ARGUMENT;
    }
    *writePointer = pointer;
    *count = static_cast<uint32_t>(running);
    *carry = static_cast<uint32_t>(running >> 32);
    call.args[0] = *writePointer;
    call.args[1] = *count;
    call.args[2] = *carry;
    return 0;
}

} // namespace bsim
