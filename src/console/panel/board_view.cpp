/*
 * Ties one board, virtual or mirrored, to its panel, the keyboard's listeners and the console's
 * redraws; the virtual board wins when both are given.
 */
#include "console/panel/board_view.h"

namespace console {

BoardView::BoardView(platform::VirtualBoard* simulated, runtime::BoardMirror* mirrored, std::string title,
                     bool mouseInput)
    : simulated_(simulated), mirrored_(simulated != nullptr ? nullptr : mirrored) {
  if (mirrored_ != nullptr) {
    panel_.emplace(*mirrored_, std::move(title));
    return;
  }
  if (simulated_ == nullptr) {
    return;
  }
  // The mouse listener keeps this reference into panel_, so the view must outlive every copy of
  // the listeners, and panel_ must not be emplaced again.
  BoardPanel& panel = panel_.emplace(*simulated_);
  panel.setMouseInput(mouseInput);
  keyListeners_ = {
      .arrival =
          [simulated](const KeyString& key) {
            if (key == " ") {
              simulated->pressFor(SPACE_PRESS_TIME);
            }
          },
      .mouse = [&panel](const MouseEvent& event) { panel.mouse(event); },
  };
}

BoardView::RedrawOnChange::RedrawOnChange(BoardView& view, Console& console)
    : simulated_(view.simulated_), mirrored_(view.mirrored_) {
  if (simulated_ != nullptr) {
    simulated_->setChangeListener([&console] { console.refreshOverlay(); });
  }
  if (mirrored_ != nullptr) {
    mirrored_->setChangeListener([&console] { console.refreshOverlay(); });
  }
}

// The listener holds the console by reference, so it is emptied here before a later board change
// could call a console already gone.
BoardView::RedrawOnChange::~RedrawOnChange() {
  if (simulated_ != nullptr) {
    simulated_->setChangeListener({});
  }
  if (mirrored_ != nullptr) {
    mirrored_->setChangeListener({});
  }
}

}  // namespace console
