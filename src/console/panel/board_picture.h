// A picture of the board as cells, with no I/O: the eight data lines as LEDs, the digit a BCD
// decoder shows for D0-D3, the byte's value and the switch S2, and where the switch was drawn,
// the mouse's target; on a real board what the program wrote and S2 as read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/panel/panel_layout.h"
#include "console/terminal/cell_writer.h"

namespace console {

// The segments lit for `value` on D0-D3 (bit 0 segment a ... bit 6 segment g), as a BCD to
// seven-segment decoder drives them: 0 to 9 shown, 10 to 15 blank.
std::uint8_t digitSegments(std::uint8_t value);

// What a picture of the board shows.
struct BoardState {
  std::optional<std::uint8_t> data;  // none before the first write
  bool switchPressed = false;
  bool mouseInput = false;  // the switch can be clicked
  bool switchIgnored = false;  // the program does not read the switch now: shown dim, "wait"
  bool mirrored = false;  // a real board: S2 as the program read it, which nothing here presses
  bool switchUnread = false;  // a real board's S2 not read yet
  friend bool operator==(const BoardState&, const BoardState&) = default;
};

// A block of cells: its top-left as 0-based offsets from the panel's corner, and its size.
struct CellBox {
  int row;
  int column;
  int rows;
  int columns;

  bool contains(int atRow, int atColumn) const {
    return atRow >= row && atRow < row + rows && atColumn >= column && atColumn < column + columns;
  }
  friend bool operator==(const CellBox&, const CellBox&) = default;
};

// A picture of the board, and where in it the switch was drawn.
struct BoardPicture {
  std::vector<TerminalCell> cells;  // row by row
  std::optional<CellBox> switchBox;  // every cell the switch drew in; none on the strip
};

// What the virtual board's picture is titled.
inline constexpr std::string_view VIRTUAL_BOARD_TITLE = "LED board";
// The most of a title the narrowest picture shows whole; a longer one is cut, "…" at its end.
inline constexpr std::size_t TITLE_SHOWN_WHOLE = 22;

// The panel (or the strip) in `layout`, titled `title` (printable ASCII).
BoardPicture composeBoard(const BoardState& state, const PanelLayout& layout,
                          std::string_view title = VIRTUAL_BOARD_TITLE);

}  // namespace console
