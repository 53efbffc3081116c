// Draws the text screen in a terminal: keeps a copy of what the terminal shows and emits only
// the difference, scrolling the text area through the terminal's scroll region.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/text_screen.h"

namespace console {

class TerminalDisplay {
 public:
  TerminalDisplay(int columns, int rows);

  // The bytes that bring the terminal from what it shows to what `screen` holds, given the
  // damage taken from it since the last call. The first call also hides the cursor.
  std::string render(const TextScreen& screen, const TextScreen::Damage& damage);

  // The terminal changed size (or its contents are unknown): the next render repaints all.
  void resize(int columns, int rows);
  void forget() { resize(columns_, rows_); }
  // Whether a scroll of the text area may scroll the terminal's rows; off while something is
  // drawn beside the grid, which a terminal scroll would drag along. Then the change is painted.
  void setTerminalScrolling(bool allowed) { terminalScrolling_ = allowed; }
  // Someone else wrote to the terminal (beside the grid): the next render positions the cursor
  // and sets the colours afresh; what the grid's cells show is still known.
  void forgetCursorAndColors() {
    cursorKnown_ = false;
    colors_ = UNKNOWN;
  }

  // The bytes that leave the terminal as a shell expects it: scroll region and colours reset,
  // the cursor shown at the output position. Empty when nothing was ever drawn.
  std::string restoreSequence(const TextScreen& screen) const;

  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  // Shadow attribute values beyond a byte: what a cell of the terminal is known to hold.
  static constexpr std::uint16_t UNKNOWN = 0x100;  // anything
  static constexpr std::uint16_t DEFAULT = 0x200;  // blank in the terminal's own colours
  struct Shown {
    std::uint8_t character = ' ';
    std::uint16_t attribute = UNKNOWN;
  };

  bool matches(int row, int column, const TextScreen& screen) const;
  void clearTo(std::string& out, std::uint16_t attribute);
  void scroll(std::string& out, int count, std::uint8_t fill);
  void paintRow(std::string& out, int row, const TextScreen& screen);
  void moveTo(std::string& out, int row, int column, const TextScreen& screen);
  void setColors(std::string& out, std::uint16_t attribute);
  int visibleRows() const;
  int visibleColumns() const;
  int scrollBottom() const;

  int columns_;
  int rows_;
  std::array<std::array<Shown, SCREEN_WIDTH>, SCREEN_HEIGHT> shown_{};
  bool started_ = false;      // cursor hidden, first paint done
  bool initialized_ = false;  // the terminal's contents are known
  bool regionSet_ = false;    // scroll region is rows 1 to scrollBottom()
  bool terminalScrolling_ = true;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorKnown_ = false;
  std::uint16_t colors_ = UNKNOWN;  // the terminal's current colours, as an attribute
};

}  // namespace console
