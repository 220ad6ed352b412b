// Exports: the counter driver's sampling-state queries, passed through with
// the driver's own parameter lists: no board lookup, every argument and the
// result untouched. A host without KCNT.DLL (or one whose driver lacks the
// query) is answered ErrNoDriver.
#include "drivers/kcnt.h"
#include "velkaron.h"

extern "C" int32_t Velkaron_CntGetSamplingStatus(int16_t id, int32_t* status) noexcept {
    return velkaron::CntGetSamplingStatus(id, status);
}

extern "C" int32_t Velkaron_CntGetSamplingCount(int16_t id, uint32_t* count, uint32_t* carry) noexcept {
    return velkaron::CntGetSamplingCount(id, count, carry);
}

extern "C" int32_t Velkaron_CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer,
                                                       uint32_t* count, uint32_t* carry) noexcept {
    return velkaron::CntGetSamplingWritePointer(id, writePointer, count, carry);
}
