/* THE BOARD FILE, a real digital I/O board. Velkaron never opens a board,
 * never sets its clock and never subscribes the digital I/O driver's
 * notifications: the host does all three with the driver's own calls. Put
 * them here, as the driver's manual gives them, and return the first
 * nonzero driver result:
 *   BoardOpen: open the board by its device id; the input sampling clock
 *     (internal or external), its rate (board->framesPerSecond) and the
 *     start condition; which bits report edges.
 *   BoardHandOverWindow: hand `window` to the driver's notification calls
 *     for transfer and input-edge notifications (a null window takes them
 *     back).
 *   BoardClose: close the board.
 * As shipped, this file calls nothing: the board runs as its driver and its
 * last user left it, and no notification reaches the board window. */
#include "example.h"

const char* BoardDescription(void) { return "real digital I/O board (board_real.c)"; }

int32_t BoardOpen(const ExampleBoard* board) {
    (void)board;
    return 0;
}

int32_t BoardHandOverWindow(const ExampleBoard* board, HWND window) {
    (void)board;
    (void)window;
    return 0;
}

int32_t BoardClose(const ExampleBoard* board) {
    (void)board;
    return 0;
}
