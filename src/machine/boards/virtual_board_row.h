// The virtual board's row of the board table: LEDBOARD_PORT unset, empty or "virtual".
#pragma once

#include "machine/boards/board_row.h"

namespace machine {

extern const BoardRow VIRTUAL_BOARD_ROW;

}  // namespace machine
