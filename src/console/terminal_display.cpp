#include "console/terminal_display.h"

#include <algorithm>

#include "console/cp437.h"

namespace console {

namespace {

constexpr int MIN_BLANK_RUN = 6;  // shorter runs of blanks are cheaper written than erased
constexpr int MAX_GAP_REPRINT = 4;

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

bool isPlainAscii(std::uint8_t code) { return code >= 32 && code < 127; }

// The PC numbers its colours blue-green-red, the terminal red-green-blue.
constexpr int ANSI_COLOR_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

TerminalDisplay::TerminalDisplay(int columns, int rows) : columns_(columns), rows_(rows) {}

int TerminalDisplay::visibleRows() const { return std::min(rows_, SCREEN_HEIGHT); }
int TerminalDisplay::visibleColumns() const { return std::min(columns_, SCREEN_WIDTH); }
int TerminalDisplay::scrollBottom() const { return std::min(rows_, TEXT_AREA_BOTTOM); }

void TerminalDisplay::resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  started_ = false;  // hide the cursor again: a stop may have shown it
  initialized_ = false;
  regionSet_ = false;
  cursorKnown_ = false;
  colors_ = UNKNOWN;
}

bool TerminalDisplay::matches(int row, int column, const TextScreen& screen) const {
  const Shown& shown = shown_[row - 1][column - 1];
  const Cell& cell = screen.cell(row, column);
  return shown.attribute == cell.attribute && shown.character == cell.character;
}

std::string TerminalDisplay::render(const TextScreen& screen, const TextScreen::Damage& damage) {
  std::string out;
  if (!started_) {
    out += "\x1b[?25l";
    started_ = true;
  }
  if (columns_ <= 0 || rows_ <= 0) {
    return out;
  }
  // A terminal no larger than the grid can be cleared in one erase in the grid's colours;
  // a larger one keeps its margin in its own colours and gets the grid painted into it.
  const bool fitsInGrid = columns_ <= SCREEN_WIDTH && rows_ <= SCREEN_HEIGHT;
  if (!initialized_ || damage.cleared) {
    if (damage.cleared && fitsInGrid) {
      clearTo(out, damage.clearAttribute);
    } else if (!initialized_) {
      clearTo(out, DEFAULT);
    }
    initialized_ = true;
  } else if (damage.scrolls > 0 && terminalScrolling_) {
    scroll(out, damage.scrolls, damage.scrollFill);
  }
  for (int row = 1; row <= visibleRows(); ++row) {
    paintRow(out, row, screen);
  }
  out.append(static_cast<std::size_t>(std::min(damage.bells, 8)), '\a');
  return out;
}

void TerminalDisplay::clearTo(std::string& out, std::uint16_t attribute) {
  setColors(out, attribute);
  out += "\x1b[2J";
  for (auto& row : shown_) {
    row.fill(Shown{' ', attribute});
  }
}

void TerminalDisplay::scroll(std::string& out, int count, std::uint8_t fill) {
  const int bottom = scrollBottom();
  if (count >= bottom) {
    return;  // every visible row of the text area is new: the paint covers it
  }
  if (!regionSet_) {
    out += "\x1b[1;";
    appendNumber(out, bottom);
    out += 'r';
    regionSet_ = true;
    cursorRow_ = 1;
    cursorColumn_ = 1;
    cursorKnown_ = true;
  }
  if (!cursorKnown_ || cursorRow_ != bottom) {
    out += "\x1b[";
    appendNumber(out, bottom);
    out += 'H';
    cursorRow_ = bottom;
    cursorColumn_ = 1;
    cursorKnown_ = true;
  }
  // The rows scrolled in take the current colours; past column 80 they must stay the
  // terminal's own, so a wider terminal scrolls in its default colours and repaints the grid.
  const std::uint16_t scrolledIn = columns_ <= SCREEN_WIDTH ? fill : DEFAULT;
  setColors(out, scrolledIn);
  out.append(static_cast<std::size_t>(count), '\n');
  for (int row = 1; row <= bottom; ++row) {
    shown_[row - 1] = row + count <= bottom ? shown_[row + count - 1] : shown_[row - 1];
    if (row + count > bottom) {
      shown_[row - 1].fill(Shown{' ', scrolledIn});
    }
  }
}

void TerminalDisplay::paintRow(std::string& out, int row, const TextScreen& screen) {
  const int last = visibleColumns();
  int column = 1;
  while (column <= last) {
    if (matches(row, column, screen)) {
      ++column;
      continue;
    }
    moveTo(out, row, column, screen);
    const Cell& cell = screen.cell(row, column);
    int blanks = 0;
    while (column + blanks <= last && screen.cell(row, column + blanks) == Cell{' ', cell.attribute}) {
      ++blanks;
    }
    setColors(out, cell.attribute);
    if (blanks >= MIN_BLANK_RUN) {
      out += "\x1b[";
      appendNumber(out, blanks);
      out += 'X';
      for (int k = 0; k < blanks; ++k) {
        shown_[row - 1][column - 1 + k] = Shown{' ', cell.attribute};
      }
      column += blanks;
      continue;  // the erase leaves the cursor where it was; the next move accounts for it
    }
    out += glyphUtf8(cell.character);
    shown_[row - 1][column - 1] = Shown{cell.character, cell.attribute};
    ++cursorColumn_;
    if (cursorColumn_ > columns_) {
      cursorKnown_ = false;  // the terminal's own pending wrap: position it afresh next time
    }
    ++column;
  }
}

void TerminalDisplay::moveTo(std::string& out, int row, int column, const TextScreen& screen) {
  if (cursorKnown_ && cursorRow_ == row) {
    if (cursorColumn_ == column) {
      return;
    }
    const int gap = column - cursorColumn_;
    if (gap > 0 && gap <= MAX_GAP_REPRINT) {
      bool reprint = true;
      for (int c = cursorColumn_; c < column && reprint; ++c) {
        const Cell& cell = screen.cell(row, c);
        reprint = matches(row, c, screen) && cell.attribute == colors_ && isPlainAscii(cell.character);
      }
      if (reprint) {
        for (int c = cursorColumn_; c < column; ++c) {
          out += static_cast<char>(screen.cell(row, c).character);
        }
        cursorColumn_ = column;
        return;
      }
    }
    if (column == 1) {
      out += '\r';
      cursorColumn_ = 1;
      return;
    }
    if (gap > 0) {
      out += "\x1b[";
      if (gap > 1) {
        appendNumber(out, gap);
      }
      out += 'C';
      cursorColumn_ = column;
      return;
    }
  }
  out += "\x1b[";
  appendNumber(out, row);
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorKnown_ = true;
}

void TerminalDisplay::setColors(std::string& out, std::uint16_t attribute) {
  if (attribute == colors_) {
    return;
  }
  if (attribute == DEFAULT) {
    out += "\x1b[0m";
    colors_ = DEFAULT;
    return;
  }
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  const bool known = colors_ != UNKNOWN && colors_ != DEFAULT;
  std::string params;
  auto add = [&params](int code) {
    if (!params.empty()) {
      params += ';';
    }
    params += std::to_string(code);
  };
  if (!known) {
    add(0);
  }
  if (!known || foreground != (colors_ & 0x0F)) {
    add((foreground < 8 ? 30 : 90) + ANSI_COLOR_OF_PC[foreground % 8]);
  }
  if (!known || background != ((colors_ >> 4) & 0x07)) {
    add(40 + ANSI_COLOR_OF_PC[background]);
  }
  if (blink && (!known || (colors_ & 0x80) == 0)) {
    add(5);
  } else if (!blink && known && (colors_ & 0x80) != 0) {
    add(25);
  }
  out += "\x1b[";
  out += params;
  out += 'm';
  colors_ = attribute;
}

std::string TerminalDisplay::restoreSequence(const TextScreen& screen) const {
  if (!started_) {
    return {};
  }
  std::string out = "\x1b[r\x1b[0m\x1b[";
  const int row = std::clamp(screen.cursorRow(), 1, std::max(rows_, 1));
  const int column = std::clamp(screen.cursorColumn(), 1, std::clamp(columns_, 1, SCREEN_WIDTH));
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += "H\x1b[?25h";
  return out;
}

}  // namespace console
