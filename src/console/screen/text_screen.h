// The 80 x 25 PC colour text screen as a pure model: cells, output position, colours and every
// rule of printing. It does no I/O: display sinks draw it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

namespace console {

inline constexpr int SCREEN_WIDTH = 80;
inline constexpr int SCREEN_HEIGHT = 25;
inline constexpr int TEXT_AREA_TOP = 1;
inline constexpr int TEXT_AREA_BOTTOM = 24;
inline constexpr int PENDING_WRAP_COLUMN = SCREEN_WIDTH + 1;
inline constexpr std::uint8_t START_ATTRIBUTE = 7;
inline constexpr int TAB_WIDTH = 8;

// The item wrap: an item of `length` bytes longer than the room left on the line from `column`
// (none from PENDING_WRAP_COLUMN on) starts a new line, unless the line is still empty.
constexpr bool startsNewLine(int column, std::size_t length) {
  const int room = column > SCREEN_WIDTH ? 0 : SCREEN_WIDTH - (column - 1);
  return length > static_cast<std::size_t>(room) && column != 1;
}

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = START_ATTRIBUTE;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// attribute = blink (foreground 16-31) | background mod 8 in bits 6-4 | foreground mod 16.
constexpr std::uint8_t attributeFor(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) + (background % 8) * 16 +
                                   foreground % 16);
}

class TextScreen {
 public:
  // The six operations. setColors and moveCursor raise error 5 on a value out of range, with
  // nothing changed; std::nullopt is an omitted argument.
  void clearScreen();
  void setColors(std::optional<int> foreground, std::optional<int> background,
                 std::source_location where = std::source_location::current());
  void moveCursor(std::optional<int> row, std::optional<int> column,
                  std::source_location where = std::source_location::current());
  void printText(std::string_view text);
  void printLine(std::string_view text);
  void printNumber(float value);

  // One byte of printed text with its control-code rules (no item wrap).
  void putChar(std::uint8_t code);
  // Column 1 of the next row of the text area, scrolling it at row 24.
  void newLine();

  // Writes report bytes at the output position in the cells' own colours: printable bytes
  // replace the character only, 13 returns to column 1, 10 goes down a row (scrolling the text
  // area at its bottom, the new row taking the colours of the cell the output position was on).
  void putReportByte(std::uint8_t code);

  const Cell& cell(int row, int column) const { return cells_[place(row)][place(column)]; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }  // 81 means pending wrap
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  std::uint8_t attribute() const { return attribute_; }

  // What changed since the renderer last looked; each take resets its part.
  struct Damage {
    bool cleared = false;   // a whole-screen clear happened; scrolls before it are dropped
    std::uint8_t clearAttribute = START_ATTRIBUTE;
    int scrolls = 0;        // text-area scrolls after the last clear, each filled as noted
    std::uint8_t scrollFill = START_ATTRIBUTE;  // fill attribute of the last scroll
    int bells = 0;
  };
  Damage takeDamage();

 private:
  // Where a scroll takes the colours of its new row from.
  enum class Fill { Colours, CellAtOutput };
  void lineFeed(Fill fill);
  void newLine(Fill fill);
  void scrollTextArea(std::uint8_t fill);
  void putPrintable(std::uint8_t code);
  // A row's or a column's place in cells_ (rows and columns count from 1).
  static std::size_t place(int rowOrColumn) { return static_cast<std::size_t>(rowOrColumn - 1); }
  Cell& cellAt(int row, int column) { return cells_[place(row)][place(column)]; }

  std::array<std::array<Cell, SCREEN_WIDTH>, SCREEN_HEIGHT> cells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = START_ATTRIBUTE;
  Damage damage_;
};

}  // namespace console
