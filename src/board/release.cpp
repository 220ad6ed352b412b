#include "board/release.h"

#include "acquisition/acquisition.h"
#include "dio/dio_output.h"
#include "dio/dio_transfer.h"
#include "frame/board_lock.h"
#include "quarantine/quarantine.h"

namespace velkaron {

void EndBoardAcquisitions(BoardEntry& entry) {
    RetryKeptBuffers(entry.Id());
    if (HoldsAcquisition(entry)) EndAcquisition(entry);
    ReleaseOutputCopy(entry);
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
