/* THE BOARD FILE, a real counter board. Velkaron never opens a board and
 * never sets its clock: the host does, with the board driver's own calls,
 * before the sampling starts. Put those calls here, as the driver's manual
 * gives them, and return the first nonzero driver result:
 *   - open the board by the device id the driver assigned it;
 *   - the sampling clock (internal or external) and the rate
 *     (board->framesPerSecond);
 *   - the gate or start condition and the channels' input modes.
 * BoardClose undoes what BoardOpen did (closes the board).
 * As shipped, this file calls nothing: the board samples as its driver and
 * its last user left it. */
#include "example.h"

const char* BoardDescription(void) { return "real counter board (board_real.c)"; }

int32_t BoardOpen(const ExampleBoard* board) {
    (void)board;
    return 0;
}

int32_t BoardClose(const ExampleBoard* board) {
    (void)board;
    return 0;
}
