#include "board/release.h"

#include "acquisition/acquisition.h"
#include "dio/dio_output.h"
#include "dio/dio_transfer.h"
#include "frame/board_lock.h"
#include "quarantine/quarantine.h"

namespace velkaron {

int32_t EndBoardAcquisitions(BoardEntry& entry) {
    RetryKeptBuffers();
    if (HoldsAcquisition(entry)) EndAcquisition(entry);
    ReleaseOutputCopy(entry);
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
