// Something drawn beside the screen on the same terminal (the virtual board's panel).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "console/terminal/cell_writer.h"
#include "console/terminal/terminal_io.h"

namespace console {

class Overlay {
 public:
  virtual ~Overlay() = default;
  // Appends to `out` the bytes that bring the overlay up to date on a terminal of this size,
  // through `writer`, which knows where the screen left the cursor and colours; `repaint` when
  // the terminal was cleared, resized or scrolled. When it throws, neither the overlay, `out`
  // nor `writer` has changed.
  virtual void render(std::string& out, CellWriter& writer, TerminalSize size, bool repaint) = 0;
  // Appends the restore bytes: the overlay erased and whatever it switched on switched
  // off. Allocates nothing when `out` has room for them.
  virtual void appendRestoreSequence(std::string& out) const = 0;
  // The terminal changed size, or the program goes on after a stop (`continued`); called once
  // the screen has been repainted.
  virtual void terminalChanged(TerminalSize /*size*/, bool /*continued*/) {}
  // Whether the program ignores the board's switch for now (its settle delay runs), so that the
  // picture can say a press goes nowhere; drawn at the next render.
  virtual void setSwitchIgnored(bool /*ignored*/) {}
  // The monotonic time at which the overlay's picture changes with no operation to cause it.
  virtual std::optional<std::chrono::nanoseconds> nextChange() { return std::nullopt; }
  // Whether it may be drawn on the grid's rows, right of the grid, on a terminal of this size:
  // then a scroll of the text area must not scroll the terminal's rows, which would drag it along.
  virtual bool mayDrawBesideGrid(TerminalSize size) const = 0;
};

// Nothing beside the screen.
class NoOverlay final : public Overlay {
 public:
  void render(std::string&, CellWriter&, TerminalSize, bool) override {}
  void appendRestoreSequence(std::string&) const override {}
  bool mayDrawBesideGrid(TerminalSize) const override { return false; }
};

}  // namespace console
