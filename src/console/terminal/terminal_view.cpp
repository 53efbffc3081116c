#include "console/terminal/terminal_view.h"

#include "console/terminal/window_title.h"

namespace console {

TerminalView::TerminalView(TerminalIo& terminal, TerminalDisplay& display, platform::TerminalRestore& restore,
                           Overlay& overlay)
    : terminal_(terminal), display_(display), restore_(restore), overlay_(overlay) {
  restoreBytes_.reserve(platform::TerminalRestore::BYTES_MAX);
}

void TerminalView::show(TextScreen& screen, std::source_location) { draw(screen, false); }

void TerminalView::draw(TextScreen& screen, bool repaintOverlay) {
  display_.setTerminalScrolling(!overlay_.mayDrawBesideGrid(size()));
  std::string out = display_.render(screen, screen.takeDamage());
  started_ = true;
  noticeTitlePopped();
  try {
    if (!titleBytes_.empty() && !titleShown_) {
      out.insert(0, titleBytes_);  // unchanged when it throws
      titleShown_ = true;
    }
    overlay_.render(out, display_.writer(), size(), repaintOverlay);
  } catch (...) {
    // The display counts its bytes as shown: they must reach the terminal, and be undone at exit.
    terminal_.write(out);
    prepareRestore(screen);
    throw;
  }
  if (!out.empty()) {
    terminal_.write(out);
  }
  prepareRestore(screen);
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
  std::string out;
  overlay_.render(out, display_.writer(), size(), false);
  if (!out.empty()) {
    terminal_.write(out);
  }
  prepareRestore(screen);
}

void TerminalView::repaint(TextScreen& screen, bool continued) {
  const TerminalSize now = terminal_.size().value_or(TerminalSize{});
  display_.resize(now.columns, now.rows);
  draw(screen, true);
  overlay_.terminalChanged(now, continued);  // changes nothing of the restore bytes: draw made them ready
}

// The bytes were made ready after the last change: nothing is allocated at exit.
void TerminalView::restore() { restore_.restore(); }

void TerminalView::showTitle(std::string_view hint) { titleBytes_ = titleShowBytes(hint); }

void TerminalView::enterMode() {
  if (titleBytes_.empty() || modeTitle_.empty()) return;
  titleBytes_ = titleShowBytes(modeTitle_);  // what a continue after a stop pushes again
  noticeTitlePopped();
  if (titleShown_) terminal_.write(titleChangeBytes(modeTitle_));
}

void TerminalView::noticeTitlePopped() {
  // Only a stop whose handler put the user's title back took ours away; a SIGSTOP, a lone
  // continue or a stop before the first paint did not, and pushing it again would leave it on.
  if (restore_.takeTitlePopped()) {
    titleShown_ = false;
  }
}

void TerminalView::prepareRestore(const TextScreen& screen) {
  // A stop since the paint may have popped the title: then the restore must not pop it again.
  noticeTitlePopped();
  // Made in room reserved at the start, so that it cannot fail after a paint was written.
  restoreBytes_.clear();
  overlay_.appendRestoreSequence(restoreBytes_);
  display_.appendRestoreSequence(restoreBytes_, screen);
  if (titleShown_) {
    restoreBytes_ += TITLE_RESTORE;
  }
  restore_.setBytes(restoreBytes_, false, titleShown_);  // they end at the start of a line
}

}  // namespace console
