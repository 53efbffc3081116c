// The virtual board drawn beside (or below) the 80 x 25 screen: the eight data lines as LEDs,
// the digit a BCD decoder shows for D0-D3, the byte's value and the switch S2, which the
// mouse can press.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/input_decoder.h"
#include "console/overlay.h"
#include "console/text_screen.h"
#include "console/terminal_io.h"
#include "machine/boards/virtual_board.h"

namespace console {

// Where the parts sit inside the panel, as 0-based offsets from its top-left corner.
struct PanelLayout {
  int width;
  int height;
  int digitRow;  // top-left of the DIGIT_WIDTH x DIGIT_HEIGHT digit
  int digitColumn;
  int ledRow;  // the label "D7" at (ledRow, ledColumn), D0 seven rows below; each LED LED_GAP right
  int ledColumn;
  int valueRow;  // "value" and the decimal and hex, with "binary" and the bits one row below
  int valueColumn;
  int switchRow;  // top-left of the SWITCH_HEIGHT x SWITCH_WIDTH switch block, the mouse's target
  int switchColumn;

  friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};

inline constexpr int DIGIT_WIDTH = 8;
inline constexpr int DIGIT_HEIGHT = 7;
inline constexpr int LED_GAP = 3;
inline constexpr int SWITCH_WIDTH = 22;
inline constexpr int SWITCH_HEIGHT = 3;

// Beside the grid: the parts stacked in a column.
inline constexpr PanelLayout TALL_LAYOUT{26, 18, 2, 5, 2, 17, 11, 2, 14, 2};
// Below the grid: the parts side by side.
inline constexpr PanelLayout WIDE_LAYOUT{48, 10, 1, 3, 1, 15, 2, 24, 5, 24};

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

// The segments lit for `value` on D0-D3 (bit 0 segment a ... bit 6 segment g), as a BCD to
// seven-segment decoder drives them: 0 to 9 shown, 10 to 15 blank.
std::uint8_t digitSegments(std::uint8_t value);

class BoardPanel final : public Overlay {
 public:
  explicit BoardPanel(machine::VirtualBoard& board) : board_(board) {}

  // Mouse reports reach mouse() (the keys come from the terminal): only then is the terminal's
  // mouse reporting switched on while the panel is shown.
  void setMouseInput(bool enabled) { mouseInput_ = enabled; }

  // Bytes that draw what changed since the last call (everything when `repaint`), switch mouse
  // reporting on or off with the panel, and leave the colours reset. Empty when nothing changed.
  std::string render(TerminalSize size, bool repaint) override;
  // Mouse reporting off, once it was ever switched on.
  std::string restoreSequence() const override;
  // When a timed press of S2 runs out while the panel is shown.
  std::optional<std::chrono::nanoseconds> nextChange() override;
  // Right of the grid whenever the terminal is wider than the grid.
  bool mayDrawBesideGrid(TerminalSize size) const override { return size.columns > SCREEN_WIDTH; }

  // A mouse report: a button pressed on S2 holds the switch down until a button is released.
  void mouse(const MouseEvent& event);

  // Where the panel was last drawn, if it is shown.
  std::optional<PanelPlacement> placement() const { return shownAt_; }

  // What one cell of the panel holds: its glyph (UTF-8) and its colours.
  enum class Ink : std::uint8_t { Frame, Title, Label, Lit, Unlit, Value, Pressed, Hint };
  struct PanelCell {
    std::string_view glyph;
    Ink ink = Ink::Frame;
    friend bool operator==(const PanelCell&, const PanelCell&) = default;
  };

 private:
  std::vector<PanelCell> compose(const PanelLayout& layout);
  void emitChanges(std::string& out, const PanelPlacement& placement, const std::vector<PanelCell>& picture);
  void releaseMouseHold();
  bool onSwitch(int row, int column) const;

  machine::VirtualBoard& board_;
  bool mouseInput_ = false;
  bool mouseOn_ = false;        // the terminal reports the mouse now
  bool mouseEverOn_ = false;
  bool heldByMouse_ = false;    // S2 is down because a button went down on it
  bool rendering_ = false;      // a render is running (holding or letting go of S2 asks for another)
  std::optional<PanelPlacement> shownAt_;
  std::vector<PanelCell> shown_;     // what the terminal shows at shownAt_; an empty glyph: not known
};

}  // namespace console
