// Draws the text screen in a terminal: keeps a copy of what the terminal shows and emits only
// the difference, scrolling the text area through the terminal's scroll region.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "console/screen/text_screen.h"
#include "console/terminal/cell_writer.h"

namespace console {

class TerminalDisplay {
 public:
  TerminalDisplay(int columns, int rows);

  // The bytes that bring the terminal from what it shows to what `screen` holds, given the
  // damage taken from it since the last call. The first call also hides the cursor. When it
  // throws (no memory), the display is as it was before the call.
  std::string render(const TextScreen& screen, const TextScreen::Damage& damage);

  // The terminal changed size (or its contents are unknown): the next render repaints all.
  void resize(int columns, int rows);
  // Whether a scroll of the text area may scroll the terminal's rows; off while something is
  // drawn beside the grid, which a terminal scroll would drag along. Then the change is painted.
  void setTerminalScrolling(bool allowed) { terminalScrolling_ = allowed; }
  // The writer that knows where the last render left the cursor and colours: what is drawn
  // beside the grid in the same write goes through it.
  CellWriter& writer() { return state_->writer; }

  // The bytes that leave the terminal as a shell expects it: scroll region and colours reset,
  // the cursor shown at the output position, or at the start of the next line when that is past
  // column 1, so that the shell's prompt starts a line of its own (on the last row the terminal
  // scrolls, as after any line); nothing when nothing was ever drawn. Appended to `out`,
  // allocating nothing when it has room for them.
  void appendRestoreSequence(std::string& out, const TextScreen& screen) const;

  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  // Everything a render changes, so that a render can work on a copy and keep it only once
  // nothing more can throw.
  struct State {
    explicit State(int columns) : writer(columns) {}
    std::array<std::array<TerminalCell, SCREEN_WIDTH>, SCREEN_HEIGHT> shown{};  // empty glyph: unknown
    CellWriter writer;
    bool started = false;      // cursor hidden, first paint done
    bool initialized = false;  // the terminal's contents are known
    bool regionSet = false;    // scroll region is rows 1 to scrollBottom()
  };

  void clearTo(State& state, std::string& out, const Ink& ink) const;
  void scroll(State& state, std::string& out, int count, std::uint8_t fill) const;
  void paintRow(State& state, std::string& out, int row, const TextScreen& screen) const;
  int visibleRows() const;
  int visibleColumns() const;
  int scrollBottom() const;

  int columns_;
  int rows_;
  bool terminalScrolling_ = true;
  std::unique_ptr<State> state_;
  std::unique_ptr<State> scratch_;  // where a render works, swapped in when it is done
};

}  // namespace console
