// Every kind of board, one row each, and the choice among them that LEDBOARD_PORT makes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "boards/board_row.h"

namespace boards {

// The rows in the order they are asked; the first that recognises a value reads it.
std::span<const BoardRow* const> boardTable();

// The same rows in the order --list-ports and --help show them.
std::span<const BoardRow* const> shownBoardRows();

// Every row's forms for --help, in that order.
std::vector<BoardForm> boardForms();

// Reads a LEDBOARD_PORT value (nullptr when the variable is unset) through the row that
// recognises it, blanks around it dropped and its keyword (virtual, gpio, firmata:) in any case.
// A value no row recognises gives a short message that quotes it, names the nearest form when
// one is close and points to --help and --list-ports; a row's device written in a form no row
// reads as meant (a serial device without firmata:), that row's message naming the form meant.
std::variant<BoardOpener, std::string> parseBoardValue(const char* value);

// For a command-line argument given without --port: the line that says how to write the board
// it names or resembles ("ledboard --port firmata:/dev/ttyACM0"); nothing when it looks like none.
std::optional<std::string> boardArgumentHint(std::string_view argument);

// Reads the value and opens the board it names.
BoardOpening openBoard(const char* value, const BoardContext& context);

}  // namespace boards
