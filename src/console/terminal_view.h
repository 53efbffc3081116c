// The text screen drawn on a terminal, with an overlay beside it in the same writes.
#pragma once

#include <string>

#include "console/display.h"
#include "console/overlay.h"
#include "console/terminal_display.h"
#include "console/terminal_io.h"

namespace console {

class TerminalView final : public Display {
 public:
  // `display` must be sized for `terminal`; `overlay` is drawn after each change of the screen.
  TerminalView(TerminalIo& terminal, TerminalDisplay& display, Overlay& overlay);
  TerminalView(TerminalIo& terminal, TerminalDisplay& display) : TerminalView(terminal, display, noOverlay_) {}

  void printText(TextScreen& screen, std::string_view text) override { screen.printText(text); }
  void printLine(TextScreen& screen, std::string_view text) override { screen.printLine(text); }
  void show(TextScreen& screen, std::source_location where) override;
  void writeReport(TextScreen& screen, std::string_view bytes) override;
  void refreshOverlay(const TextScreen& screen) override;
  void repaint(TextScreen& screen, bool continued) override;
  std::optional<std::chrono::nanoseconds> nextChange() override { return overlay_.nextChange(); }
  void restore(const TextScreen& screen) override;

 private:
  void draw(TextScreen& screen, bool repaintOverlay);
  TerminalSize size() const { return {display_.columns(), display_.rows()}; }
  std::string restoreBytes(const TextScreen& screen) const;

  NoOverlay noOverlay_;
  TerminalIo& terminal_;
  TerminalDisplay& display_;
  Overlay& overlay_;
  bool started_ = false;  // the first paint (which clears the terminal) is done
};

}  // namespace console
