#include "console/terminal/terminal_display.h"

#include <algorithm>
#include "console/screen/cp437.h"

namespace console {

namespace {

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

// The PC numbers its colours blue-green-red, the terminal red-green-blue.
constexpr std::uint8_t ANSI_COLOR_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Ink inkOf(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  Ink ink;
  ink.foreground = static_cast<std::uint8_t>(ANSI_COLOR_OF_PC[foreground % 8] + (foreground & 8));
  ink.background = ANSI_COLOR_OF_PC[(attribute >> 4) & 0x07];
  ink.blink = (attribute & 0x80) != 0;
  return ink;
}

TerminalCell terminalCellOf(const Cell& cell) { return {glyphUtf8(cell.character), inkOf(cell.attribute)}; }

}  // namespace

TerminalDisplay::TerminalDisplay(int columns, int rows)
    : columns_(columns), rows_(rows), state_(std::make_unique<State>(columns)),
      scratch_(std::make_unique<State>(columns)) {}

int TerminalDisplay::visibleRows() const { return std::min(rows_, SCREEN_HEIGHT); }
int TerminalDisplay::visibleColumns() const { return std::min(columns_, SCREEN_WIDTH); }
int TerminalDisplay::scrollBottom() const { return std::min(rows_, TEXT_AREA_BOTTOM); }

void TerminalDisplay::resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  state_->started = false;  // hide the cursor again: a stop may have shown it
  state_->initialized = false;
  state_->regionSet = false;
  state_->writer.setColumns(columns);
  state_->writer.forget();
}

std::string TerminalDisplay::render(const TextScreen& screen, const TextScreen::Damage& damage) {
  // Worked on a copy: a failed allocation part-way leaves what the terminal shows known.
  State* const next = scratch_.get();
  *next = *state_;
  std::string out;
  if (!next->started) {
    out += CURSOR_HIDDEN;
    next->started = true;
  }
  if (columns_ > 0 && rows_ > 0) {
    // A terminal no larger than the grid can be cleared in one erase in the grid's colours;
    // a larger one keeps its margin in its own colours and gets the grid painted into it.
    const bool fitsInGrid = columns_ <= SCREEN_WIDTH && rows_ <= SCREEN_HEIGHT;
    if (!next->initialized || damage.cleared) {
      if (damage.cleared && fitsInGrid) {
        clearTo(*next, out, inkOf(damage.clearAttribute));
      } else if (!next->initialized) {
        clearTo(*next, out, Ink{});
      }
      next->initialized = true;
    } else if (damage.scrolls > 0 && terminalScrolling_) {
      scroll(*next, out, damage.scrolls, damage.scrollFill);
    }
    for (int row = 1; row <= visibleRows(); ++row) {
      paintRow(*next, out, row, screen);
    }
    out.append(static_cast<std::size_t>(std::min(damage.bells, 8)), '\a');
  }
  state_.swap(scratch_);
  return out;
}

void TerminalDisplay::clearTo(State& state, std::string& out, const Ink& ink) const {
  state.writer.setInk(out, ink);
  out += "\x1b[2J";
  for (auto& row : state.shown) {
    row.fill(TerminalCell{" ", ink});
  }
}

void TerminalDisplay::scroll(State& state, std::string& out, int count, std::uint8_t fill) const {
  const int bottom = scrollBottom();
  if (count >= bottom) {
    return;  // every visible row of the text area is new: the paint covers it
  }
  if (!state.regionSet) {
    out += "\x1b[1;";
    appendNumber(out, bottom);
    out += 'r';
    state.regionSet = true;
    state.writer.cursorMovedTo(1, 1);
  }
  if (!state.writer.cursorKnown() || state.writer.cursorRow() != bottom) {
    state.writer.jumpTo(out, bottom, 1);
  }
  // The rows scrolled in take the current colours; past column 80 they must stay the
  // terminal's own, so a wider terminal scrolls in its default colours and repaints the grid.
  const Ink scrolledIn = columns_ <= SCREEN_WIDTH ? inkOf(fill) : Ink{};
  state.writer.setInk(out, scrolledIn);
  out.append(static_cast<std::size_t>(count), '\n');
  for (int row = 1; row <= bottom; ++row) {
    if (row + count <= bottom) {
      state.shown[static_cast<std::size_t>(row - 1)] = state.shown[static_cast<std::size_t>(row + count - 1)];
    } else {
      state.shown[static_cast<std::size_t>(row - 1)].fill(TerminalCell{" ", scrolledIn});
    }
  }
}

void TerminalDisplay::paintRow(State& state, std::string& out, int row, const TextScreen& screen) const {
  const auto columns = static_cast<std::size_t>(visibleColumns());
  std::array<TerminalCell, SCREEN_WIDTH> wanted;
  for (std::size_t column = 0; column < columns; ++column) {
    wanted[column] = terminalCellOf(screen.cell(row, static_cast<int>(column) + 1));
  }
  state.writer.writeRun(out, row, 1, std::span<const TerminalCell>(wanted.data(), columns),
                        std::span<TerminalCell>(state.shown[static_cast<std::size_t>(row - 1)].data(), columns));
}

void TerminalDisplay::appendRestoreSequence(std::string& out, const TextScreen& screen) const {
  if (!state_->started) {
    return;
  }
  const int row = std::clamp(screen.cursorRow(), 1, std::max(rows_, 1));
  const int column = std::clamp(screen.cursorColumn(), 1, std::clamp(columns_, 1, SCREEN_WIDTH));
  CellWriter::appendResetTo(out, row, column);
  out += CURSOR_SHOWN;
  if (column > 1) {
    out += "\r\n";  // the modes are put back first: CR LF is a line end with or without OPOST
  }
}

}  // namespace console
