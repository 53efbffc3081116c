// Something drawn beside the screen on the same terminal (the virtual board's panel).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "console/terminal_io.h"

namespace console {

class Overlay {
 public:
  virtual ~Overlay() = default;
  // Bytes that bring the overlay up to date on a terminal of this size; `repaint` when the
  // terminal was cleared, resized or scrolled. Must leave the colours reset (SGR 0) if it changes
  // them; the renderer positions the cursor afresh after any overlay bytes.
  virtual std::string render(TerminalSize size, bool repaint) = 0;
  // Bytes for the way out (e.g. mouse reporting off); the overlay itself stays shown.
  virtual std::string restoreSequence() const = 0;
  // The monotonic time at which the overlay's picture changes with no operation to cause it.
  virtual std::optional<std::chrono::nanoseconds> nextChange() { return std::nullopt; }
  // Whether it may be drawn on the grid's rows, right of the grid, on a terminal of this size:
  // then a scroll of the text area must not scroll the terminal's rows, which would drag it along.
  virtual bool mayDrawBesideGrid(TerminalSize size) const = 0;
};

// Nothing beside the screen.
class NoOverlay final : public Overlay {
 public:
  std::string render(TerminalSize, bool) override { return {}; }
  std::string restoreSequence() const override { return {}; }
  bool mayDrawBesideGrid(TerminalSize) const override { return false; }
};

}  // namespace console
