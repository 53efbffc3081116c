// The console: the one text screen, how it is shown, and the keyboard, behind the operations
// the driver calls. Every operation has taken effect on the display when it returns.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "console/key_string.h"
#include "console/keyboard.h"
#include "console/terminal_display.h"
#include "console/terminal_io.h"
#include "console/text_screen.h"
#include "machine/clock.h"
#include "machine/output_stream.h"
#include "machine/program_frame.h"
#include "machine/terminal_modes.h"

namespace console {

// Something drawn beside the screen in the same write (the virtual board's panel).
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
};

// A nap between two looks that found nothing: short enough that a press is seen within about
// a millisecond, and cut short by input.
inline constexpr std::chrono::microseconds IDLE_NAP{1000};
// The virtual board's switch changes only through input, which ends a nap at once.
inline constexpr std::chrono::milliseconds VIRTUAL_BOARD_IDLE_NAP{100};

class Console final : public machine::FrameConsole {
 public:
  Console(TextScreen& screen, Keyboard& keyboard);

  // Draw the screen on this terminal (standard output, or the controlling terminal).
  void attachDisplay(TerminalIo& terminal, TerminalDisplay& display);
  // Printing goes to this stream as bytes (standard output redirected).
  void attachRedirectedOutput(machine::OutputStream& output);
  void attachTerminalModes(machine::TerminalModes& modes) { modes_ = &modes; }
  void setOverlay(Overlay* overlay);
  // The longest idle nap (IDLE_NAP unless a board says otherwise).
  void setIdleNap(std::chrono::nanoseconds limit) { idleNap_ = limit; }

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
  // Gives the processor back for up to the idle nap, less when input arrives.
  void idleNap();
  // Sleeps for `duration` on `clock`, redrawing the overlay when its picture changes meanwhile
  // and handling a resize at once.
  void pause(machine::Clock& clock, std::chrono::nanoseconds duration);

  // Redraws the overlay now (it changed between operations).
  void refreshOverlay();
  // Handles a pending resize or continue: repaints everything.
  void serviceSignals();

  // The frame's side.
  void writeReport(std::string_view bytes) override;
  void discardKeys() override;
  void waitAnyKey() override;
  void restore() override;

  const TextScreen& screen() const { return screen_; }

 private:
  void show(std::source_location where);
  void draw(bool repaintOverlay);
  std::string restoreBytes() const;

  TextScreen& screen_;
  Keyboard& keyboard_;
  TerminalIo* terminal_ = nullptr;
  TerminalDisplay* display_ = nullptr;
  machine::OutputStream* redirected_ = nullptr;
  machine::TerminalModes* modes_ = nullptr;
  Overlay* overlay_ = nullptr;
  std::chrono::nanoseconds idleNap_ = IDLE_NAP;
  bool displayStarted_ = false;  // the display's first paint (which clears the terminal) is done
  bool restored_ = false;
};

}  // namespace console
