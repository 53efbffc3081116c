// The parallel port's row of the board table: the port itself (parallel_port.cpp), or in a build
// without it, its values refused (parport_absent.cpp).
#pragma once

#include "boards/board_row.h"

namespace boards {

// LEDBOARD_PORT as a port name, a device path or a base address (parport_choice.h).
extern const BoardRow PARALLEL_PORT_ROW;

}  // namespace boards
