// Where the board goes on the terminal: the panel beside the 80 x 25 screen when it fits there,
// below it when it fits there, else a one-line strip under the grid, and where the parts sit in
// each of those pictures. No drawing.
#pragma once

#include <optional>

#include "console/terminal/terminal_io.h"

namespace console {

// Which picture of the board a layout draws.
enum class LayoutKind {
  Tall,   // the panel beside the grid
  Wide,   // the panel below the grid
  Strip,  // one line under the grid, with no switch to click
};

// Where the parts sit inside the panel, as 0-based offsets from its top-left corner.
struct PanelLayout {
  LayoutKind kind;
  int width;
  int height;
  int digitRow;  // top-left of the DIGIT_WIDTH x DIGIT_HEIGHT digit
  int digitColumn;
  int ledRow;  // the label "D7" at (ledRow, ledColumn), D0 seven rows below; each LED LED_GAP right
  int ledColumn;
  int valueRow;  // "value" and the decimal and hex, with "binary" and the bits one row below
  int valueColumn;
  int switchRow;  // top-left of the switch block, the mouse's target
  int switchColumn;

  friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};

inline constexpr int DIGIT_WIDTH = 8;
inline constexpr int DIGIT_HEIGHT = 7;
inline constexpr int LED_GAP = 3;

// Beside the grid: the parts stacked in a column.
inline constexpr PanelLayout TALL_LAYOUT{LayoutKind::Tall, 26, 18, 2, 5, 2, 17, 11, 2, 14, 2};
// Below the grid: the parts side by side.
inline constexpr PanelLayout WIDE_LAYOUT{LayoutKind::Wide, 48, 10, 1, 3, 1, 15, 2, 24, 5, 24};

// The panel's place on the terminal: its top-left cell (1-based) and its layout.
struct PanelPlacement {
  int row;
  int column;
  PanelLayout layout;

  friend bool operator==(const PanelPlacement&, const PanelPlacement&) = default;
};

// Where the panel goes on a terminal of `size`: beside the grid when it fits there, else below
// it, else nowhere. It always keeps clear of the grid and of the terminal's last column.
std::optional<PanelPlacement> panelPlacement(TerminalSize size);

// One line of the board under the grid, where there are rows below it but no room for the panel.
inline constexpr int STRIP_WIDTH = 67;
inline constexpr PanelLayout STRIP_LAYOUT{LayoutKind::Strip, STRIP_WIDTH, 1, 0, 0, 0, 0, 0, 0, 0, 0};

// What shows the board on a terminal of `size`: the panel where it fits, else the strip in the
// row under the grid, else nothing.
std::optional<PanelPlacement> boardPlacement(TerminalSize size);

}  // namespace console
