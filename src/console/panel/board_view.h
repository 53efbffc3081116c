// The board as the person at the terminal meets it: its panel beside the screen and each change
// of it drawn at once; on the virtual board, Space and the mouse pressing its switch. It owns the
// panel and makes every link between the board, the keyboard and the console.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/input/keyboard.h"
#include "console/panel/board_panel.h"
#include "console/terminal/overlay.h"
#include "platform/virtual_board.h"
#include "runtime/board_mirror.h"

namespace console {

// How long one Space keeps S2 down; the terminal's key repeat renews it while Space is held.
inline constexpr std::chrono::milliseconds SPACE_PRESS_TIME{250};

// Made in one call with all a run wires in from it: the keyboard's listeners, the terminal view's
// overlay and the RedrawOnChange, which is handed the console once that is made. A real board's
// view has its mirror's panel and no listeners: Space stays a key, and a click presses nothing.
class BoardView {
 public:
  // The virtual board's view when `simulated`; else, when `mirrored`, a real board's, its panel
  // titled `title`; else the same parts with nothing in them. `mouseInput`: the keys come from
  // the terminal, so mouse reports can reach the virtual board's panel.
  BoardView(platform::VirtualBoard* simulated, runtime::BoardMirror* mirrored, std::string title, bool mouseInput);
  BoardView(const BoardView&) = delete;
  BoardView& operator=(const BoardView&) = delete;

  // For the keyboard's constructor: a Space presses S2 from the moment it arrives, so that
  // letting go of a held Space lets go of the switch even while repeats still wait in the
  // type-ahead queue (the key still reaches the program); mouse reports go to the panel.
  const KeyListeners& keyListeners() const { return keyListeners_; }
  // What the terminal view draws beside the screen.
  Overlay& overlay() { return panel_ ? static_cast<Overlay&>(*panel_) : noOverlay_; }
  // The panel, if there is one.
  BoardPanel* panel() { return panel_ ? &*panel_ : nullptr; }

  // While it lives, each change of the board is drawn through `console` at once. The console is
  // made after the panel it shows, so this is made last, and undone first.
  class RedrawOnChange {
   public:
    RedrawOnChange(BoardView& view, Console& console);
    ~RedrawOnChange();
    RedrawOnChange(const RedrawOnChange&) = delete;
    RedrawOnChange& operator=(const RedrawOnChange&) = delete;

   private:
    platform::VirtualBoard* simulated_;
    runtime::BoardMirror* mirrored_;
  };

 private:
  platform::VirtualBoard* simulated_;
  runtime::BoardMirror* mirrored_;
  std::optional<BoardPanel> panel_;
  NoOverlay noOverlay_;
  KeyListeners keyListeners_;
};

}  // namespace console
