// The board drawn beside (or below) the 80 x 25 screen: the eight data lines as LEDs, the digit
// a BCD decoder shows for D0-D3, the byte's value and the switch S2, which on the virtual board
// the mouse can press; on a terminal with no room for it, a one-line strip under the grid. A
// real board's picture is its mirror: what the program wrote and S2 as read, pressed by nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/input/input_event.h"
#include "console/screen/text_screen.h"
#include "console/terminal/cell_writer.h"
#include "console/terminal/overlay.h"
#include "console/terminal/terminal_io.h"
#include "machine/board_mirror.h"
#include "machine/virtual_board.h"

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

// The segments lit for `value` on D0-D3 (bit 0 segment a ... bit 6 segment g), as a BCD to
// seven-segment decoder drives them: 0 to 9 shown, 10 to 15 blank.
std::uint8_t digitSegments(std::uint8_t value);

// What a picture of the board shows.
struct BoardState {
  std::optional<std::uint8_t> data;  // none before the first write
  bool switchPressed = false;
  bool mouseInput = false;  // the switch can be clicked
  bool switchIgnored = false;  // the program does not look at the switch now: shown dim, "wait"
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

class BoardPanel final : public Overlay {
 public:
  // The virtual board's panel, which the mouse and Space press.
  explicit BoardPanel(machine::VirtualBoard& board) : simulated_(&board), title_(VIRTUAL_BOARD_TITLE) {}
  // A real board's, read only: titled `title`, it shows what `board` last saw go through the ports.
  BoardPanel(const machine::BoardMirror& board, std::string title) : mirrored_(&board), title_(std::move(title)) {}

  // Mouse reports reach mouse() (the keys come from the terminal): only then is the terminal's
  // mouse reporting switched on while the virtual board's panel is shown.
  void setMouseInput(bool enabled) { mouseInput_ = enabled; }
  void setSwitchIgnored(bool ignored) override { switchIgnored_ = ignored; }

  // Writes what changed since the last call (everything when `repaint`) and switches mouse
  // reporting on or off with the panel. Never changes the board.
  void render(std::string& out, CellWriter& writer, TerminalSize size, bool repaint) override;
  // Mouse reporting off, once it was ever switched on, and the panel or strip erased.
  void appendRestoreSequence(std::string& out) const override;
  // No panel (or a stop) means no release report can come: a hold by the mouse ends.
  void terminalChanged(TerminalSize size, bool continued) override;
  // When a timed press of S2 runs out while the board is shown; a moment already past while the
  // picture still shows the press.
  std::optional<std::chrono::nanoseconds> nextChange() override;
  // Right of the grid whenever the terminal is wider than the grid.
  bool mayDrawBesideGrid(TerminalSize size) const override { return size.columns > SCREEN_WIDTH; }

  // A mouse report: a button pressed on S2 holds the switch down until a button is released.
  void mouse(const MouseEvent& event);

  // Where the panel (or the strip) was last drawn, if it is shown.
  std::optional<PanelPlacement> placement() const { return shownAt_; }

 private:
  BoardState state() const;
  void releaseMouseHold();
  bool onSwitch(int row, int column) const;

  machine::VirtualBoard* simulated_ = nullptr;  // one of the two
  const machine::BoardMirror* mirrored_ = nullptr;
  std::string title_;
  bool mouseInput_ = false;
  bool switchIgnored_ = false;
  bool mouseOn_ = false;        // the terminal reports the mouse now
  bool mouseEverOn_ = false;
  bool heldByMouse_ = false;    // S2 is down because a button went down on it
  std::optional<PanelPlacement> shownAt_;
  BoardState shownState_;
  std::vector<TerminalCell> shown_;  // what the terminal shows at shownAt_
  std::optional<CellBox> shownSwitch_;  // where S2 is in it, the mouse's target
};

}  // namespace console
