// One row of the board table: how a kind of board knows its LEDBOARD_PORT values, reads them
// and opens. A new kind of board joins the table with a row of its own (board_table.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "machine/board.h"
#include "machine/clock.h"

namespace machine {

class VirtualBoard;

// What opening a board may need from the program.
struct BoardContext {
  Clock& clock;
};

struct OpenedBoard {
  std::unique_ptr<Board> board;
  // The board in a few words, for a trace header: "virtual", "parallel port parport0".
  std::string name;
  // The same board when it is the simulated one, which the program draws and presses; else null.
  VirtualBoard* virtualBoard = nullptr;
};

// The board, or a message of one line that names the board, the cause and what to do; on
// failure nothing stays open or claimed.
using BoardOpening = std::variant<OpenedBoard, std::string>;

// A value read by its row and found good: opens the board it names.
using BoardOpener = std::function<BoardOpening(const BoardContext&)>;

// The reading of a row whose board opens from a choice alone: `parsed` is the strict reading
// (the choice, or its message); the opener calls `open` on the choice (the board as a
// unique_ptr, or a message) and names the opened board with `name`.
template <class Choice, class Open, class Name>
std::variant<BoardOpener, std::string> openerFor(std::variant<Choice, std::string> parsed, Open open, Name name) {
  if (auto* message = std::get_if<std::string>(&parsed)) return std::move(*message);
  return BoardOpener([choice = std::get<Choice>(std::move(parsed)), open, name](const BoardContext&) -> BoardOpening {
    auto opened = open(choice);
    if (auto* message = std::get_if<std::string>(&opened)) return std::move(*message);
    auto& board = std::get<0>(opened);
    std::string text = name(*board);
    return OpenedBoard{std::move(board), std::move(text)};
  });
}

struct BoardRow {
  // Whether the value has this row's form, however wrong its details may be.
  bool (*recognises)(std::string_view value);
  // Reads a recognised value strictly: the opener, or a one-line message that quotes the value
  // and names what is wrong with it.
  std::variant<BoardOpener, std::string> (*parse)(std::string_view value);
};

}  // namespace machine
