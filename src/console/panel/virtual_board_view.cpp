#include "console/panel/virtual_board_view.h"

namespace console {

VirtualBoardView::VirtualBoardView(machine::VirtualBoard& board, bool mouseInput) : board_(board), panel_(board) {
  panel_.setMouseInput(mouseInput);
}

KeyListeners VirtualBoardView::keyListeners() {
  return {
      .arrival =
          [&board = board_](const KeyString& key) {
            if (key == " ") {
              board.pressFor(machine::SPACE_PRESS_TIME);
            }
          },
      .mouse = [&panel = panel_](const MouseEvent& event) { panel.mouse(event); },
  };
}

VirtualBoardView::DrawingLink::DrawingLink(VirtualBoardView& view, Console& console) : board_(view.board_) {
  board_.setChangeListener([&console] { console.refreshOverlay(); });
}

VirtualBoardView::DrawingLink::~DrawingLink() { board_.setChangeListener({}); }

}  // namespace console
