#include "console/panel/virtual_board_view.h"

namespace console {

VirtualBoardView::VirtualBoardView(machine::VirtualBoard* board, bool mouseInput) : board_(board) {
  if (board_ == nullptr) {
    return;
  }
  BoardPanel& panel = panel_.emplace(*board_);
  panel.setMouseInput(mouseInput);
  keyListeners_ = {
      .arrival =
          [board](const KeyString& key) {
            if (key == " ") {
              board->pressFor(SPACE_PRESS_TIME);
            }
          },
      .mouse = [&panel](const MouseEvent& event) { panel.mouse(event); },
  };
}

VirtualBoardView::DrawingLink::DrawingLink(VirtualBoardView& view, Console& console) : board_(view.board_) {
  if (board_ != nullptr) {
    board_->setChangeListener([&console] { console.refreshOverlay(); });
  }
}

VirtualBoardView::DrawingLink::~DrawingLink() {
  if (board_ != nullptr) {
    board_->setChangeListener({});
  }
}

}  // namespace console
