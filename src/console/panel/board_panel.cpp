#include "console/panel/board_panel.h"

#include <algorithm>
#include <span>

namespace console {

BoardState BoardPanel::state() const {
  if (simulated_ != nullptr) {
    return BoardState{simulated_->data(), simulated_->switchPressed(), mouseInput_, switchIgnored_};
  }
  const std::optional<bool> pressed = mirrored_->switchPressed();
  return BoardState{mirrored_->data(), pressed.value_or(false), false, switchIgnored_, true, !pressed};
}

void BoardPanel::render(std::string& out, CellWriter& writer, TerminalSize size, bool repaint) {
  const std::optional<PanelPlacement> placement = boardPlacement(size);
  const BoardState state = this->state();
  if (!repaint && placement == shownAt_ && (!placement || state == shownState_)) {
    return;
  }
  // Worked on copies and kept only once nothing more can throw.
  std::string bytes;
  CellWriter pen = writer;
  std::vector<TerminalCell> shown = shown_;
  std::optional<CellBox> shownSwitch;
  bool mouseOn = mouseOn_;
  if (shownAt_ && (repaint || placement != shownAt_)) {
    if (!repaint) {
      // The board moves on a terminal that was not cleared: blank where it was, clipped to the
      // terminal so that a clamped cursor never lands in the grid.
      pen.setInk(bytes, Ink{});
      const int columns = std::min(shownAt_->layout.width, size.columns - shownAt_->column + 1);
      for (int row = shownAt_->row; row < shownAt_->row + shownAt_->layout.height && row <= size.rows; ++row) {
        if (columns > 0) {
          pen.jumpTo(bytes, row, shownAt_->column);
          pen.erase(bytes, columns);
        }
      }
    }
    shown.clear();
  }
  const bool wantMouse =
      simulated_ != nullptr && mouseInput_ && placement && placement->layout.kind != LayoutKind::Strip;
  if (mouseOn && !wantMouse) {
    bytes += MOUSE_REPORTS_OFF;
    mouseOn = false;
  } else if (wantMouse && (!mouseOn || repaint)) {
    bytes += MOUSE_REPORTS_ON;
    mouseOn = true;
  }
  if (placement) {
    if (repaint && placement->layout.kind == LayoutKind::Tall) {  // beside the grid
      // A scroll of the text area moves whole rows, the panel's part too: blank what it left above.
      pen.setInk(bytes, Ink{});
      for (int row = 1; row < placement->row; ++row) {
        pen.jumpTo(bytes, row, placement->column);
        pen.erase(bytes, placement->layout.width);
      }
    }
    const BoardPicture composed = composeBoard(state, placement->layout, title_);
    const std::vector<TerminalCell>& picture = composed.cells;
    shownSwitch = composed.switchBox;
    if (shown.size() != picture.size()) {
      shown.assign(picture.size(), TerminalCell{});
    }
    const auto width = static_cast<std::size_t>(placement->layout.width);
    for (int row = 0; row < placement->layout.height; ++row) {
      const std::size_t first = static_cast<std::size_t>(row) * width;
      pen.writeRun(bytes, placement->row + row, placement->column,
                   std::span<const TerminalCell>(picture).subspan(first, width),
                   std::span<TerminalCell>(shown).subspan(first, width));
    }
  }
  out += bytes;
  writer = pen;
  shown_.swap(shown);
  shownSwitch_ = shownSwitch;
  shownAt_ = placement;
  shownState_ = state;
  mouseEverOn_ = mouseEverOn_ || mouseOn;
  mouseOn_ = mouseOn;
}

void BoardPanel::appendRestoreSequence(std::string& out) const {
  if (mouseEverOn_) {
    out += MOUSE_REPORTS_OFF;
  }
  if (!shownAt_) {
    return;
  }
  // No scroll region, so that the cursor moves down freely; the screen's own restore follows.
  if (shownAt_->layout.kind == LayoutKind::Tall) {
    // Beside the grid everything right of it on the panel's rows is the panel's.
    CellWriter::appendResetTo(out, shownAt_->row, shownAt_->column);
    CellWriter::appendEraseRows(out, shownAt_->layout.height);
  } else {
    // Below the grid everything from the board's first row down is the board's.
    CellWriter::appendResetTo(out, shownAt_->row, std::nullopt);
    CellWriter::appendEraseToEnd(out);
  }
}

void BoardPanel::terminalChanged(TerminalSize size, bool continued) {
  if (continued || !panelPlacement(size)) {
    releaseMouseHold();
  }
}

std::optional<std::chrono::nanoseconds> BoardPanel::nextChange() {
  if (simulated_ == nullptr) {
    return std::nullopt;  // a real board's picture changes only with an access of the ports
  }
  const std::optional<std::chrono::nanoseconds> end = simulated_->timedPressEnd();
  // A read of the switch draws nothing, so a press that ran out while nothing drew is still due:
  // only once the picture shows the switch let go is nothing left to draw for it.
  if (!shownAt_ || !end || (!shownState_.switchPressed && !simulated_->switchPressed())) {
    return std::nullopt;
  }
  return end;
}

void BoardPanel::mouse(const MouseEvent& event) {
  if (simulated_ == nullptr) {
    return;  // a real switch is pressed by a hand only
  }
  if (!event.pressed) {
    releaseMouseHold();
    return;
  }
  // Buttons 1 to 3 only: the wheel reports presses that are never released.
  if (event.button < 1 || event.button > 3 || !onSwitch(event.row, event.column)) {
    return;
  }
  heldByMouse_ = true;
  simulated_->setHeld(true);
}

void BoardPanel::releaseMouseHold() {
  if (heldByMouse_) {
    heldByMouse_ = false;
    simulated_->setHeld(false);
  }
}

bool BoardPanel::onSwitch(int row, int column) const {
  if (!shownAt_ || !mouseOn_ || !shownSwitch_) {
    return false;
  }
  return shownSwitch_->contains(row - shownAt_->row, column - shownAt_->column);
}

}  // namespace console
