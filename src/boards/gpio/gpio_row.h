// The GPIO board's row of the board table: the board itself (gpio_board.cpp), or in a build
// without it, its values refused (gpio_absent.cpp).
#pragma once

#include "boards/board_row.h"

namespace boards {

// LEDBOARD_PORT=gpio and gpio:CHIP:LINES:LINE (gpio_choice.h).
extern const BoardRow GPIO_BOARD_ROW;

}  // namespace boards
