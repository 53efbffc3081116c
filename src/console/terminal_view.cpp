#include "console/terminal_view.h"

#include "machine/signals.h"

namespace console {

TerminalView::TerminalView(TerminalIo& terminal, TerminalDisplay& display, Overlay& overlay)
    : terminal_(terminal), display_(display), overlay_(overlay) {}

void TerminalView::show(TextScreen& screen, std::source_location) { draw(screen, false); }

void TerminalView::draw(TextScreen& screen, bool repaintOverlay) {
  display_.setTerminalScrolling(!overlay_.mayDrawBesideGrid(size()));
  std::string out = display_.render(screen, screen.takeDamage());
  started_ = true;
  const std::string overlay = overlay_.render(size(), repaintOverlay);
  if (!overlay.empty()) {
    out += overlay;
    display_.forgetCursorAndColors();
  }
  if (!out.empty()) {
    terminal_.write(out);
  }
  machine::publishRestoreBytes(restoreBytes(screen));
}

void TerminalView::writeReport(TextScreen& screen, std::string_view bytes) {
  for (const char byte : bytes) {
    screen.putReportByte(static_cast<std::uint8_t>(byte));
  }
  draw(screen, false);
}

void TerminalView::refreshOverlay(const TextScreen& screen) {
  // Before the first paint there is nothing to draw beside: that paint clears it all.
  if (!started_) {
    return;
  }
  const std::string out = overlay_.render(size(), false);
  if (!out.empty()) {
    terminal_.write(out);
    display_.forgetCursorAndColors();
  }
  machine::publishRestoreBytes(restoreBytes(screen));
}

void TerminalView::repaint(TextScreen& screen) {
  const TerminalSize now = terminal_.size().value_or(TerminalSize{});
  display_.resize(now.columns, now.rows);
  draw(screen, true);
}

void TerminalView::restore(const TextScreen& screen) {
  const std::string bytes = restoreBytes(screen);
  if (!bytes.empty()) {
    terminal_.write(bytes);
  }
}

std::string TerminalView::restoreBytes(const TextScreen& screen) const {
  return overlay_.restoreSequence() + display_.restoreSequence(screen);
}

}  // namespace console
