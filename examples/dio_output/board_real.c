/* THE BOARD FILE, a real digital I/O board. Velkaron never opens a board
 * and never sets its clock: the host does, with the driver's own calls,
 * before the output starts. Put them here, as the driver's manual gives
 * them, and return the first nonzero driver result:
 *   BoardOpen: open the board by its device id; the output clock (internal
 *     or external), its rate (board->framesPerSecond), which bits are
 *     outputs and their level before the start.
 *   BoardClose: close the board.
 * As shipped, this file calls nothing: the board runs as its driver and its
 * last user left it. */
#include "example.h"

const char* BoardDescription(void) { return "real digital I/O board (board_real.c)"; }

int32_t BoardOpen(const ExampleBoard* board) {
    (void)board;
    return 0;
}

int32_t BoardClose(const ExampleBoard* board) {
    (void)board;
    return 0;
}
