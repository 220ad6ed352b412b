/*
 * Registers through DioInit for Velkaron_KindDio and through Init for any other kind; window stays
 * null unless rc is 0.
 */
#include "scoped_board.h"

namespace e2e {

ScopedBoard::ScopedBoard(int16_t boardId, int32_t kind, uint32_t capacity) : id(boardId) {
    int32_t out = 0;
    const auto reg = kind == Velkaron_KindDio ? api().DioInit : api().Init;
    rc = reg(id, &out, capacity, capacity, capacity);
    if (rc == 0) {
        api().GetWinHandle(id, &window);
    }
}

ScopedBoard::~ScopedBoard() { api().Term(id); }

} // namespace e2e
