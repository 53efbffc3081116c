// Every kind of board, one row each, and the choice among them that LEDBOARD_PORT makes.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "machine/boards/board_row.h"

namespace machine {

// The rows in the order they are asked; the first that recognises a value reads it.
std::span<const BoardRow* const> boardTable();

// Reads a LEDBOARD_PORT value (nullptr when the variable is unset) through the row that
// recognises it. A value no row recognises gives a message that quotes it and lists every form;
// a serial device or a GPIO chip without its prefix, or a printer device, one that names the
// form meant.
std::variant<BoardOpener, std::string> parseBoardValue(const char* value);

// Reads the value and opens the board it names.
BoardOpening openBoard(const char* value, const BoardContext& context);

}  // namespace machine
