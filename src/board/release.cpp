#include "board/release.h"

#include "acquisition/acquisition.h"
#include "dio/dio_output.h"
#include "dio/dio_transfer.h"
#include "os/board_lock.h"
#include "quarantine/quarantine.h"

namespace velkaron {

int32_t DioTerm(BoardEntry& entry, int16_t flags) {
    RetryKeptBuffers(entry.Id());
    if (flags & DioTermOutput) ReleaseOutputCopy(entry);
    if (flags & DioTermInput) DioInputTerm(entry);
    return Ok;
}

void EndBoardAcquisitions(BoardEntry& entry) {
    RetryKeptBuffers(entry.Id());
    if (entry.reg.kind == KindCounter && HoldsAcquisition(entry)) SamplingTerm(entry);
    DioTerm(entry, DioTermInput | DioTermOutput);
    // An output over the host's own array holds no copy, but it must not
    // keep running for a board that no longer exists.
    StopDirectionIfStarted(entry, DirOutput);
    StopDirectionIfStarted(entry, DirInput);
    // Nothing of this board survives into the entry's next registration;
    // what the driver refused to stop is kept by the library, not here.
    BoardLock lock(entry);
    ResetEntryParts(entry);
}

} // namespace velkaron
