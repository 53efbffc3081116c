// The board drawn beside (or below) the 80 x 25 screen as an overlay of the terminal: the picture
// (board_picture.h) put where it goes (panel_layout.h), only what changed written, and the mouse
// that presses the virtual board's switch. A real board's picture is its mirror: what the program
// wrote and S2 as read, pressed by nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "console/input/input_event.h"
#include "console/panel/board_picture.h"
#include "console/panel/panel_layout.h"
#include "console/screen/text_screen.h"
#include "console/terminal/cell_writer.h"
#include "console/terminal/overlay.h"
#include "console/terminal/terminal_io.h"
#include "platform/virtual_board.h"
#include "runtime/board_mirror.h"

namespace console {

class BoardPanel final : public Overlay {
 public:
  // The virtual board's panel, which the mouse and Space press.
  explicit BoardPanel(platform::VirtualBoard& board) : simulated_(&board), title_(VIRTUAL_BOARD_TITLE) {}
  // A real board's, read only: titled `title`, it shows what `board` last saw go through the ports.
  BoardPanel(const runtime::BoardMirror& board, std::string title) : mirrored_(&board), title_(std::move(title)) {}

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

  platform::VirtualBoard* simulated_ = nullptr;  // one of the two
  const runtime::BoardMirror* mirrored_ = nullptr;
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
