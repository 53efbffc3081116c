// Writes cells to a terminal in few bytes. The writer remembers where the terminal's cursor stands
// and which colours are set, so that everything drawn on one terminal (the grid and the board
// beside it) shares one idea of them and a change costs only its moves, colours and glyphs.
// Here too: the terminal modes switched, and the pieces of the restore bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace console {

// The colours and emphasis a cell is shown in.
struct Ink {
  static constexpr std::uint8_t TERMINAL_COLOR = 0xFF;  // the terminal's own colour
  std::uint8_t foreground = TERMINAL_COLOR;  // palette index 0-15
  std::uint8_t background = TERMINAL_COLOR;  // palette index 0-7
  bool bold = false;
  bool blink = false;
  friend bool operator==(const Ink&, const Ink&) = default;
};

// One cell as the terminal shows it.
struct TerminalCell {
  std::string_view glyph;  // UTF-8, one column wide, in storage that outlives the cell; empty: unknown
  Ink ink;
  friend bool operator==(const TerminalCell& a, const TerminalCell& b) {
    // Glyphs mostly come from one table: the same view is the same glyph without a compare.
    return a.ink == b.ink && a.glyph.size() == b.glyph.size() &&
           (a.glyph.data() == b.glyph.data() || a.glyph == b.glyph);
  }
};

// A blank in the terminal's own colours.
inline constexpr TerminalCell TERMINAL_BLANK{" ", Ink{}};

// The terminal modes the program switches, each beside the sequence that puts it back.
inline constexpr std::string_view CURSOR_HIDDEN = "\x1b[?25l";
inline constexpr std::string_view CURSOR_SHOWN = "\x1b[?25h";
inline constexpr std::string_view MOUSE_REPORTS_ON = "\x1b[?1000h";  // presses and releases of buttons
inline constexpr std::string_view MOUSE_REPORTS_OFF = "\x1b[?1000l";

class CellWriter {
 public:
  // The terminal is `columns` wide: a glyph written in the last column leaves the cursor unknown.
  explicit CellWriter(int columns) : columns_(columns) {}

  void setColumns(int columns) { columns_ = columns; }
  // Someone else wrote to the terminal, or it was reset: the next write moves and colours afresh.
  void forget() {
    cursorKnown_ = false;
    inkKnown_ = false;
  }
  // The cursor was put at (row, column) by a sequence the writer did not write.
  void cursorMovedTo(int row, int column);

  // Brings the run of cells of `row` that starts at `column` from `shown` to `wanted` (same
  // length), skipping the cells that already match, and records in `shown` what was written.
  void writeRun(std::string& out, int row, int column, std::span<const TerminalCell> wanted,
                std::span<TerminalCell> shown);
  // Moves the cursor by position, without reprinting anything.
  void jumpTo(std::string& out, int row, int column);
  void setInk(std::string& out, const Ink& ink);
  // Blanks `count` cells from the cursor on in the current ink; the cursor stays.
  void erase(std::string& out, int count);

  // For the restore bytes, which are made apart from any writer's idea of the terminal; in room
  // reserved beforehand they allocate nothing.
  // No scroll region and plain colours, and the cursor at `row` and `column` (no column: the
  // row's start).
  static void appendResetTo(std::string& out, int row, std::optional<int> column);
  // From the cursor to the end of its line, on `rows` rows going down.
  static void appendEraseRows(std::string& out, int rows);
  // From the cursor to the end of the screen.
  static void appendEraseToEnd(std::string& out) { out += "\x1b[J"; }

  bool cursorKnown() const { return cursorKnown_; }
  int cursorRow() const { return cursorRow_; }

 private:
  void moveTo(std::string& out, int row, int column, int runColumn, std::span<const TerminalCell> wanted,
              std::span<const TerminalCell> shown);

  int columns_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorKnown_ = false;
  Ink ink_;
  bool inkKnown_ = false;
};

}  // namespace console
