#include "acquisition/dio_term.h"

#include "acquisition/acquisition.h"
#include "dio/dio_output.h"

namespace velkaron {

int32_t DioTerm(BoardEntry& entry, int16_t flags) {
    if (flags & DioTermOutput) ReleaseOutputCopy(entry);
    if (flags & DioTermInput) DioInputTerm(entry);
    return Ok;
}

} // namespace velkaron
