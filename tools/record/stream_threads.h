// The two threads of every acquisition: the reader empties the library's
// ring into blocks, the writer writes the blocks to the .npy (and CSV) and
// answers the recording thread's checkpoints.
#pragma once

#include "acquisition.h"

namespace record {

// Until the stop requests are answered, the ring drained (or not, at an
// immediate stop) and every frame accounted for; sets `readerDone`.
void ReadRing(const Drivers& d, Acquisition& a, RunControl& run);
// Until the reader is done and every block it handed over is written;
// leaves the files final.
void WriteBlocks(Acquisition& a, RunControl& run);

} // namespace record
