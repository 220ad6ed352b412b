#include "acquisition/release.h"

#include "acquisition/counter_sampling.h"
#include "dio/dio_input.h"

namespace velkaron {

void EndBoardAcquisitions(BoardEntry& entry) {
    // The counter and digital I/O teardowns are added here as they are built.
    EndCounterAcquisition(entry);
    EndDioAcquisitions(entry);
}

} // namespace velkaron
