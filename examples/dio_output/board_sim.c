/* THE BOARD FILE, simulated boards: the project's KDIO.DLL is a board
 * clocked by the simulator's control interface (boardsim.h). Its output
 * clock sends values at the rate asked while the output transfer runs. */
#include "example.h"

#include <boardsim.h>

const char* BoardDescription(void) { return "simulated digital I/O board"; }

int32_t BoardOpen(const ExampleBoard* board) {
    return DioSim_SetLive(board->id, Velkaron_DirOutput, board->framesPerSecond);
}

int32_t BoardClose(const ExampleBoard* board) {
    return DioSim_SetLive(board->id, Velkaron_DirOutput, 0.0);
}
