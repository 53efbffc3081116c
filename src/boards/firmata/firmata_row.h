// The Firmata board's row of the board table: the board itself (firmata_board.cpp), or in a
// build without it, its values refused (firmata_absent.cpp).
#pragma once

#include "boards/board_row.h"

namespace boards {

// LEDBOARD_PORT as firmata:DEVICE or firmata:DEVICE:P0,...,P7:PS (firmata_choice.h).
extern const BoardRow FIRMATA_ROW;

}  // namespace boards
