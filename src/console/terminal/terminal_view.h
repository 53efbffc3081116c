// The text screen drawn on a terminal, with an overlay beside it in the same writes.
#pragma once

#include <string>

#include "console/screen/display.h"
#include "console/terminal/overlay.h"
#include "console/terminal/terminal_display.h"
#include "console/terminal/terminal_io.h"
#include "platform/terminal_restore.h"

namespace console {

class TerminalView final : public Display {
 public:
  // `display` must be sized for `terminal`; `overlay` is drawn after each change of the screen;
  // `restore` is kept up to date with the restore bytes, and puts the terminal back.
  TerminalView(TerminalIo& terminal, TerminalDisplay& display, platform::TerminalRestore& restore, Overlay& overlay);
  TerminalView(TerminalIo& terminal, TerminalDisplay& display, platform::TerminalRestore& restore)
      : TerminalView(terminal, display, restore, noOverlay_) {}
  TerminalView(const TerminalView&) = delete;  // it may point at its own NoOverlay
  TerminalView& operator=(const TerminalView&) = delete;

  void printText(TextScreen& screen, std::string_view text) override { screen.printText(text); }
  void printLine(TextScreen& screen, std::string_view text) override { screen.printLine(text); }
  void show(TextScreen& screen, std::source_location where) override;
  void writeReport(TextScreen& screen, std::string_view bytes) override;
  void refreshOverlay(const TextScreen& screen) override;
  void setSwitchIgnored(const TextScreen& screen, bool ignored) override {
    overlay_.setSwitchIgnored(ignored);
    refreshOverlay(screen);
  }
  void repaint(TextScreen& screen, bool continued) override;
  std::optional<std::chrono::nanoseconds> nextChange() override { return overlay_.nextChange(); }
  void restore() override;
  // From the first paint on, the terminal's title shows `hint` (the user's title saved first),
  // and every exit puts the user's back: pushed once and popped once, and pushed again only
  // after a stop that popped it.
  void showTitle(std::string_view hint);
  // Once the program is in a mode, the title shows `modeHint` instead of the hint above.
  void showModeTitle(std::string_view modeHint) { modeTitle_ = modeHint; }
  // The title changes to the mode's hint, where one was given.
  void enterMode() override;
  void beginMessageLine(int fd) override { restore_.beginMessageLine(fd); }

 private:
  void draw(TextScreen& screen, bool repaintOverlay);
  TerminalSize size() const { return {display_.columns(), display_.rows()}; }
  void prepareRestore(const TextScreen& screen);
  void noticeTitlePopped();

  NoOverlay noOverlay_;
  TerminalIo& terminal_;
  TerminalDisplay& display_;
  platform::TerminalRestore& restore_;
  Overlay& overlay_;
  bool started_ = false;  // the first paint (which clears the terminal) is done
  std::string titleBytes_;  // what shows the title; empty: the title is left alone
  std::string modeTitle_;   // the title's hint in a mode; empty: the same as at the start
  bool titleShown_ = false;   // the terminal shows it now, so the restore must put it back
  std::string restoreBytes_;  // room for the restore bytes, reserved at the start
};

}  // namespace console
