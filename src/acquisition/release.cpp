#include "acquisition/release.h"

namespace velkaron {

void EndBoardAcquisitions(BoardEntry& entry) {
    // The counter and digital I/O teardowns are added here as they are built.
    (void)entry;
}

} // namespace velkaron
