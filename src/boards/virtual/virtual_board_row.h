// The row of the board simulated inside the process (machine/virtual_board.h).
#pragma once

#include "boards/board_row.h"

namespace machine {

// LEDBOARD_PORT unset, empty or "virtual".
extern const BoardRow VIRTUAL_BOARD_ROW;

}  // namespace machine
