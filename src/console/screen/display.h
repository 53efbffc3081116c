// How the text screen's operations take effect: the one seam between the console and where its
// output goes, chosen once at start-up (a terminal, a redirected standard output, or nowhere).
#pragma once

#include <chrono>
#include <optional>
#include <source_location>
#include <string_view>

#include "console/screen/text_screen.h"
#include "platform/write_all.h"

namespace console {

class Display {
 public:
  virtual ~Display() = default;
  // Printing, with the item wrap: into the screen's cells, or as bytes on a redirected output.
  virtual void printText(TextScreen& screen, std::string_view text) = 0;
  virtual void printLine(TextScreen& screen, std::string_view text) = 0;
  // Brings what is shown up to date after an operation on `screen`. A redirected output that
  // fails for good raises its run-time error at `where`.
  virtual void show(TextScreen& screen, std::source_location where) = 0;
  // Report bytes: at the output position in the cells' own colours, or on a redirected output.
  // Failures are ignored: the report is the last word.
  virtual void writeReport(TextScreen& screen, std::string_view bytes) = 0;
  // Draws the overlay's picture, which changed between operations.
  virtual void refreshOverlay(const TextScreen& screen) = 0;
  // The program ignores the board's switch from now on (`ignored`) or reads it again: shown
  // by the overlay at once.
  virtual void setSwitchIgnored(const TextScreen& screen, bool ignored) {
    (void)screen;
    (void)ignored;
  }
  // The program left the start screen for a mode: the keys that matter now are the switch's and
  // Esc. Called once.
  virtual void enterMode() {}
  // The terminal changed size or the program continued after a stop (`continued`): draws
  // everything afresh.
  virtual void repaint(TextScreen& screen, bool continued) = 0;
  // When the overlay's picture next changes by itself (monotonic time), if it will.
  virtual std::optional<std::chrono::nanoseconds> nextChange() = 0;
  // Leaves the terminal as a shell expects it (cursor shown at the output position). Called once.
  virtual void restore() = 0;
  // After restore(), before a message on `fd`: a line end where `fd` shows this display's output
  // and that output stopped mid-line, so that the message starts a line of its own. Also from an
  // ending signal's handler, once its hooks put the terminal back: async-signal-safe, no allocation,
  // no wait of more than a moment.
  virtual void beginMessageLine(int fd) { (void)fd; }
};

// Shown nowhere: printing goes into the cells and nothing is drawn. A report handed to it goes
// to `reportFd` (-1: nowhere): with no terminal, that is where the report of a failing
// redirected output is still read.
class UnseenDisplay final : public Display {
 public:
  explicit UnseenDisplay(int reportFd = -1) : reportFd_(reportFd) {}
  void printText(TextScreen& screen, std::string_view text) override { screen.printText(text); }
  void printLine(TextScreen& screen, std::string_view text) override { screen.printLine(text); }
  void show(TextScreen& screen, std::source_location) override { screen.takeDamage(); }
  void writeReport(TextScreen&, std::string_view bytes) override {
    if (reportFd_ >= 0) platform::writeAll(reportFd_, bytes);
  }
  void refreshOverlay(const TextScreen&) override {}
  void repaint(TextScreen&, bool) override {}
  std::optional<std::chrono::nanoseconds> nextChange() override { return std::nullopt; }
  void restore() override {}

 private:
  int reportFd_;
};

}  // namespace console
