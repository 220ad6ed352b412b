#include "board/release.h"

#include "acquisition/acquisition.h"
#include "dio/dio_output.h"
#include "dio/dio_transfer.h"
#include "os/board_lock.h"
#include "quarantine/quarantine.h"

namespace velkaron {

int32_t DioTerm(BoardEntry& entry, int16_t flags) {
    RetryKeptBuffers(entry.Id());
    const int32_t output = (flags & DioTermOutput) ? ReleaseOutputCopy(entry) : Ok;
    const int32_t input = (flags & DioTermInput) ? DioInputTerm(entry) : Ok;
    // A refused output stop first: the host's array is still being read.
    return output != Ok ? output : input;
}

int32_t EndBoardAcquisitions(BoardEntry& entry) {
    RetryKeptBuffers(entry.Id());
    if (entry.reg.kind == KindCounter && HoldsAcquisition(entry)) SamplingTerm(entry);
    DioTerm(entry, DioTermInput | DioTermOutput);
    // Once more, should the driver have refused that output stop: an output
    // over the host's own array must not keep running for a board that no
    // longer exists, and if it does the host must hear of it.
    const int32_t output = StopStartedDirection(entry, DirOutput);
    StopDirectionIfStarted(entry, DirInput);
    // Nothing of this board survives into the entry's next registration;
    // what the driver refused to stop is kept by the library, not here.
    BoardLock lock(entry);
    ResetEntryParts(entry);
    return output;
}

} // namespace velkaron
