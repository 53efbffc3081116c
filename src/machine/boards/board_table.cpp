#include "machine/boards/board_table.h"

#include <string_view>

#include "machine/boards/firmata_board.h"
#include "machine/boards/gpio_board.h"
#include "machine/boards/parallel_port.h"
#include "machine/boards/virtual_board.h"

namespace machine {
namespace {

// A new kind of board adds its row here.
const BoardRow* const ROWS[] = {
    &VIRTUAL_BOARD_ROW,
    &PARALLEL_PORT_ROW,
    &GPIO_BOARD_ROW,
    &FIRMATA_ROW,
};

// "a, b, or c": every form of every row.
std::string everyForm() {
  std::string text;
  std::size_t left = 0;
  for (const BoardRow* row : ROWS) left += row->forms.size();
  for (const BoardRow* row : ROWS) {
    for (const std::string_view form : row->forms) {
      --left;
      text += form;
      if (left > 1) text += ", ";
      if (left == 1) text += ", or ";
    }
  }
  return text;
}

}  // namespace

std::span<const BoardRow* const> boardTable() { return ROWS; }

std::variant<BoardOpener, std::string> parseBoardValue(const char* value) {
  const std::string_view text = value == nullptr ? std::string_view() : std::string_view(value);
  for (const BoardRow* row : ROWS) {
    if (row->recognises(text)) return row->parse(text);
  }
  return "LEDBOARD_PORT=\"" + std::string(text) + "\" names no port: use " + everyForm();
}

BoardOpening openBoard(const char* value, const BoardContext& context) {
  auto parsed = parseBoardValue(value);
  if (auto* message = std::get_if<std::string>(&parsed)) return std::move(*message);
  return std::get<BoardOpener>(parsed)(context);
}

}  // namespace machine
