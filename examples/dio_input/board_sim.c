/* THE BOARD FILE, simulated boards: the project's KDIO.DLL is a board
 * clocked by the simulator's control interface (boardsim.h). Its input
 * clock runs at the rate asked while the input transfer runs; the window
 * goes to the driver's notification hand-over, and the simulated inputs
 * then toggle bits 0 and 5 (a real board's edges come from its wiring). */
#include "example.h"

#include <boardsim.h>

const char* BoardDescription(void) { return "simulated digital I/O board"; }

int32_t BoardOpen(const ExampleBoard* board) {
    return DioSim_SetLive(board->id, Velkaron_DirInput, board->framesPerSecond);
}

int32_t BoardHandOverWindow(const ExampleBoard* board, HWND window) {
    static const int16_t toggles[][2] = {{0, 1}, {5, 1}, {0, 0}, {0, 1}, {5, 0}};
    size_t i;
    int32_t rc = DioNotifyTransfer(board->id, window);
    if (rc == 0) rc = DioNotifyEdge(board->id, window);
    for (i = 0; rc == 0 && window != NULL && i < sizeof toggles / sizeof toggles[0]; ++i)
        rc = DioSim_Edge(board->id, toggles[i][0], toggles[i][1], 0);
    return rc;
}

int32_t BoardClose(const ExampleBoard* board) {
    return DioSim_SetLive(board->id, Velkaron_DirInput, 0.0);
}
