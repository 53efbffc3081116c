// The console: the one text screen, how it is shown, and the keyboard, behind the operations
// the program calls. Every operation has taken effect on the display when it returns.
#pragma once

#include <chrono>
#include <optional>
#include <source_location>
#include <string_view>

#include "console/input/key_string.h"
#include "console/input/key_wait.h"
#include "console/input/keyboard.h"
#include "console/screen/display.h"
#include "console/screen/text_screen.h"
#include "platform/board.h"
#include "platform/wait.h"
#include "runtime/program_frame.h"

namespace console {

class Console final : public runtime::FrameConsole {
 public:
  // The operations take effect on `screen` and through `display`; every sleep is one of
  // `wait`'s, which hands the console each resize and continue while the console lives.
  Console(TextScreen& screen, Keyboard& keyboard, platform::Wait& wait, Display& display);
  // Shown nowhere.
  Console(TextScreen& screen, Keyboard& keyboard, platform::Wait& wait) : Console(screen, keyboard, wait, unseen_) {}
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void clearScreen(std::source_location where = std::source_location::current());
  void setColors(std::optional<int> foreground, std::optional<int> background,
                 std::source_location where = std::source_location::current());
  void moveCursor(std::optional<int> row, std::optional<int> column,
                  std::source_location where = std::source_location::current());
  void printText(std::string_view text, std::source_location where = std::source_location::current());
  void printLine(std::string_view text, std::source_location where = std::source_location::current());
  void printNumber(float value, std::source_location where = std::source_location::current());

  KeyString pollKey();
  KeyString waitKey(std::source_location where = std::source_location::current());
  // Gives the processor back until a key may be waiting or `board`'s switch may have changed:
  // on a board that reports its changes, until a key, a signal, its event or its timed change;
  // on any other, for at most SWITCH_POLL_INTERVAL; also when the overlay's picture changes,
  // which it draws. The switch is being polled: the overlay stops showing it ignored.
  void awaitChange(const platform::Board& board);
  // The same with a deadline of the caller's (monotonic; none: no deadline), and without sleeping
  // on a redirected input, which the caller does not read: the wiring check's sleep.
  void awaitBoard(const platform::Board& board, std::optional<std::chrono::nanoseconds> until);
  // Sleeps for `duration` on the wait's clock, redrawing the overlay when its picture changes
  // meanwhile and handling a resize at once. The settle delay's sleep: the overlay shows the
  // switch ignored until the next awaitChange.
  void pause(std::chrono::nanoseconds duration);

  // Redraws the overlay now (it changed between operations).
  void refreshOverlay();

  // The frame's side.
  void writeReport(std::string_view bytes) override;
  void discardKeys() override;
  void waitAnyKey() override;
  void sleepFor(std::chrono::nanoseconds duration) override;
  void restore() override;
  void beginMessageLine(int fd) override { display_.beginMessageLine(fd); }

  const TextScreen& screen() const { return screen_; }

 private:
  void showSwitchIgnored(bool ignored);
  // The switch wait's first read of the keys, or the settle delay's first sleep: a mode has begun.
  void noteMode();

  UnseenDisplay unseen_;
  TextScreen& screen_;
  KeyWait keys_;
  Display& display_;
  bool restored_ = false;
  bool switchIgnored_ = false;  // last told to the display
  bool inMode_ = false;         // told to the display
};

}  // namespace console
