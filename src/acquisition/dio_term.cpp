#include "acquisition/dio_term.h"

#include "acquisition/acquisition.h"
#include "dio/dio_output.h"

namespace velkaron {

int32_t DioTerm(BoardEntry& entry, int16_t flags) {
    const int32_t output = (flags & DioTermOutput) ? ReleaseOutputCopy(entry) : Ok;
    const int32_t input = (flags & DioTermInput) ? DioInputTerm(entry) : Ok;
    // A refused output stop first: the host's array is still being read.
    return output != Ok ? output : input;
}

} // namespace velkaron
