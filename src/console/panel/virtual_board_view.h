// The virtual board as the person at the terminal meets it: its panel beside the screen, Space
// and the mouse pressing its switch, and each change of the board drawn at once. It owns the
// panel and makes every link between the board, the keyboard and the console.
#pragma once

#include "console/console.h"
#include "console/input/keyboard.h"
#include "console/panel/board_panel.h"
#include "console/terminal/overlay.h"
#include "machine/virtual_board.h"

namespace console {

class VirtualBoardView {
 public:
  // `mouseInput`: the keys come from the terminal, so mouse reports can reach the panel.
  VirtualBoardView(machine::VirtualBoard& board, bool mouseInput);
  VirtualBoardView(const VirtualBoardView&) = delete;
  VirtualBoardView& operator=(const VirtualBoardView&) = delete;

  // For the keyboard's constructor: a Space presses S2 from the moment it arrives, so that
  // letting go of a held Space lets go of the switch even while repeats still wait in the
  // type-ahead queue (the key still reaches the program); mouse reports go to the panel.
  KeyListeners keyListeners();
  // What the display draws beside the screen.
  Overlay& overlay() { return panel_; }
  const BoardPanel& panel() const { return panel_; }
  // While it lives, each change of the board is drawn through `console` at once. The console is
  // made after the panel it shows, so this link is made last, and undone first.
  class DrawingLink {
   public:
    DrawingLink(VirtualBoardView& view, Console& console);
    ~DrawingLink();
    DrawingLink(const DrawingLink&) = delete;
    DrawingLink& operator=(const DrawingLink&) = delete;

   private:
    machine::VirtualBoard& board_;
  };

 private:
  machine::VirtualBoard& board_;
  BoardPanel panel_;
};

}  // namespace console
