#include "console/screen/text_screen.h"

#include <algorithm>

#include "console/screen/number_text.h"
#include "runtime/run_time_error.h"

namespace console {

namespace {

bool inRange(std::optional<int> value, int low, int high) {
  return !value || (*value >= low && *value <= high);
}

}  // namespace

void TextScreen::clearScreen() {
  for (auto& row : cells_) {
    row.fill(Cell{' ', attribute_});
  }
  cursorRow_ = 1;
  cursorColumn_ = 1;
  damage_.cleared = true;
  damage_.clearAttribute = attribute_;
  damage_.scrolls = 0;
}

void TextScreen::setColors(std::optional<int> foreground, std::optional<int> background,
                           std::source_location where) {
  if ((!foreground && !background) || !inRange(foreground, 0, 31) ||
      !inRange(background, 0, 15)) {
    runtime::raiseRunTimeError(runtime::ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  foreground_ = foreground.value_or(foreground_);
  background_ = background.value_or(background_);
  attribute_ = attributeFor(foreground_, background_);
}

void TextScreen::moveCursor(std::optional<int> row, std::optional<int> column,
                            std::source_location where) {
  if (!inRange(row, 1, SCREEN_HEIGHT) || !inRange(column, 1, SCREEN_WIDTH)) {
    runtime::raiseRunTimeError(runtime::ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  cursorRow_ = row.value_or(cursorRow_);
  cursorColumn_ = column.value_or(cursorColumn_);
}

void TextScreen::printText(std::string_view text) {
  if (startsNewLine(cursorColumn_, text.size())) {
    putChar(13);
  }
  for (const char c : text) {
    putChar(static_cast<std::uint8_t>(c));
  }
}

void TextScreen::printLine(std::string_view text) {
  printText(text);
  putChar(13);
}

void TextScreen::printNumber(float value) { printText(numberText(value)); }

void TextScreen::putChar(std::uint8_t code) {
  switch (code) {
    case 7:
      ++damage_.bells;
      return;
    case 9:
      do {
        putPrintable(' ');
      } while ((cursorColumn_ - 1) % TAB_WIDTH != 0);
      return;
    case 10:
    case 13:
      newLine();
      return;
    case 11:
      cursorRow_ = 1;
      cursorColumn_ = 1;
      return;
    case 12:
      clearScreen();
      return;
    case 28:  // right
      if (cursorColumn_ + 1 <= SCREEN_WIDTH) {
        ++cursorColumn_;
      } else if (cursorRow_ <= TEXT_AREA_BOTTOM - 1) {
        ++cursorRow_;
        cursorColumn_ = 1;
      }
      return;
    case 29:  // left
      if (cursorColumn_ > 1) {
        --cursorColumn_;
      } else if (cursorRow_ >= 2 && cursorRow_ <= TEXT_AREA_BOTTOM) {
        --cursorRow_;
        cursorColumn_ = SCREEN_WIDTH;
      }
      return;
    case 30:  // up
      if (cursorRow_ >= 2 && cursorRow_ <= TEXT_AREA_BOTTOM) {
        --cursorRow_;
      }
      return;
    case 31:  // down
      if (cursorRow_ <= TEXT_AREA_BOTTOM - 1) {
        ++cursorRow_;
      }
      return;
    default:
      putPrintable(code);
  }
}

void TextScreen::putPrintable(std::uint8_t code) {
  if (cursorColumn_ == PENDING_WRAP_COLUMN) {
    newLine();
  }
  cellAt(cursorRow_, cursorColumn_) = Cell{code, attribute_};
  ++cursorColumn_;
}

void TextScreen::newLine() { newLine(Fill::Colours); }

void TextScreen::newLine(Fill fill) {
  cursorColumn_ = 1;
  lineFeed(fill);
}

// Down a row; row 25 counts as the text area's bottom row, where the text area scrolls instead.
void TextScreen::lineFeed(Fill fill) {
  if (cursorRow_ == SCREEN_HEIGHT) {
    cursorRow_ = TEXT_AREA_BOTTOM;
  }
  if (cursorRow_ != TEXT_AREA_BOTTOM) {
    ++cursorRow_;
    return;
  }
  scrollTextArea(fill == Fill::Colours
                     ? attribute_
                     : cellAt(cursorRow_, std::min(cursorColumn_, SCREEN_WIDTH)).attribute);
}

void TextScreen::scrollTextArea(std::uint8_t fill) {
  for (int row = TEXT_AREA_TOP; row < TEXT_AREA_BOTTOM; ++row) {
    cells_[place(row)] = cells_[place(row + 1)];
  }
  cells_[place(TEXT_AREA_BOTTOM)].fill(Cell{' ', fill});
  ++damage_.scrolls;
  damage_.scrollFill = fill;
}

void TextScreen::putReportByte(std::uint8_t code) {
  switch (code) {
    case 13:
      cursorColumn_ = 1;
      return;
    case 10:
      lineFeed(Fill::CellAtOutput);
      return;
    default:
      if (cursorColumn_ == PENDING_WRAP_COLUMN) {
        newLine(Fill::CellAtOutput);
      }
      cellAt(cursorRow_, cursorColumn_).character = code;
      ++cursorColumn_;
  }
}

TextScreen::Damage TextScreen::takeDamage() {
  Damage taken = damage_;
  damage_ = Damage{};
  damage_.clearAttribute = attribute_;
  damage_.scrollFill = attribute_;
  return taken;
}

}  // namespace console
