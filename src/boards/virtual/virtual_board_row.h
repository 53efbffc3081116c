// The row of the board simulated inside the process (platform/virtual_board.h).
#pragma once

#include "boards/board_row.h"

namespace boards {

// LEDBOARD_PORT unset, empty or "virtual".
extern const BoardRow VIRTUAL_BOARD_ROW;

}  // namespace boards
