/* THE BOARD FILE, simulated boards: the project's KCNT.DLL is a board
 * clocked by the simulator's control interface (boardsim.h). Its clock runs
 * at the rate asked while sampling runs. */
#include "example.h"

#include <boardsim.h>

const char* BoardDescription(void) { return "simulated counter board"; }

int32_t BoardOpen(const ExampleBoard* board) {
    return CntSim_SetLive(board->id, board->framesPerSecond);
}

int32_t BoardClose(const ExampleBoard* board) { return CntSim_SetLive(board->id, 0.0); }
