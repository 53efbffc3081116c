#include "console/console.h"

#include <algorithm>

#include "console/screen/number_text.h"
#include "platform/signal_wake.h"

namespace console {

Console::Console(TextScreen& screen, Keyboard& keyboard, platform::Wait& wait, Display& display)
    : screen_(screen), keys_(keyboard, wait), display_(display) {
  // The one place where a resize or a continue is handled: the wait hands it over as it wakes.
  wait.setSignalService(
      [this](const platform::PendingSignals& pending) { display_.repaint(screen_, pending.continued); });
}

// The wait outlives the console: it must not call into one that is gone.
Console::~Console() { keys_.wait().setSignalService(nullptr); }

void Console::clearScreen(std::source_location where) {
  screen_.clearScreen();
  display_.show(screen_, where);
}

void Console::setColors(std::optional<int> foreground, std::optional<int> background,
                        std::source_location where) {
  screen_.setColors(foreground, background, where);
  display_.show(screen_, where);
}

void Console::moveCursor(std::optional<int> row, std::optional<int> column, std::source_location where) {
  screen_.moveCursor(row, column, where);
  display_.show(screen_, where);
}

void Console::printText(std::string_view text, std::source_location where) {
  display_.printText(screen_, text);
  display_.show(screen_, where);
}

void Console::printLine(std::string_view text, std::source_location where) {
  display_.printLine(screen_, text);
  display_.show(screen_, where);
}

void Console::printNumber(float value, std::source_location where) {
  display_.printText(screen_, numberText(value));
  display_.show(screen_, where);
}

KeyString Console::pollKey() {
  noteMode();
  return keys_.pollKey();
}

void Console::noteMode() {
  if (!inMode_) {
    inMode_ = true;
    display_.enterMode();
  }
}

KeyString Console::waitKey(std::source_location where) {
  // The picture may change while no key comes (a Space press on the panel running out): the
  // wait wakes for that and redraws it.
  for (;;) {
    if (KeyString key = keys_.waitKey(display_.nextChange(), where); !key.empty()) {
      return key;
    }
    refreshOverlay();
  }
}

void Console::awaitChange(const platform::Board& board) {
  showSwitchIgnored(false);
  // A read of the board draws nothing: the wait also ends when the overlay's picture changes (a
  // Space press on the panel running out), and draws it.
  const std::optional<std::chrono::nanoseconds> change = display_.nextChange();
  keys_.awaitInput(change, &board);
  if (change && keys_.wait().clock().monotonic() >= *change) {
    refreshOverlay();
  }
}

void Console::awaitBoard(const platform::Board& board, std::optional<std::chrono::nanoseconds> until) {
  showSwitchIgnored(false);
  const std::optional<std::chrono::nanoseconds> change = display_.nextChange();
  std::optional<std::chrono::nanoseconds> wake = until;
  if (change && (!wake || *change < *wake)) wake = change;
  keys_.awaitBoard(wake, board);
  if (change && keys_.wait().clock().monotonic() >= *change) {
    refreshOverlay();
  }
}

void Console::showSwitchIgnored(bool ignored) {
  if (ignored != switchIgnored_) {
    switchIgnored_ = ignored;
    display_.setSwitchIgnored(screen_, ignored);
  }
}

void Console::pause(std::chrono::nanoseconds duration) {
  noteMode();
  showSwitchIgnored(true);
  platform::Clock& clock = keys_.wait().clock();
  const std::chrono::nanoseconds end = clock.monotonic() + duration;
  for (std::chrono::nanoseconds now = clock.monotonic(); now < end; now = clock.monotonic()) {
    std::chrono::nanoseconds wake = end;
    if (const auto change = display_.nextChange(); change && *change < end) {
      wake = std::max(*change, now);  // one already past is drawn at once
    }
    keys_.sleepUntil(wake);
    if (wake != end) {
      refreshOverlay();
    }
  }
}

void Console::refreshOverlay() { display_.refreshOverlay(screen_); }

void Console::writeReport(std::string_view bytes) { display_.writeReport(screen_, bytes); }

void Console::discardKeys() { keys_.discard(); }

void Console::sleepFor(std::chrono::nanoseconds duration) {
  keys_.sleepUntil(keys_.wait().clock().monotonic() + duration);
}

void Console::waitAnyKey() { (void)keys_.waitKey(std::nullopt, std::source_location::current()); }

void Console::restore() {
  if (restored_) {
    return;
  }
  restored_ = true;
  display_.restore();
}

}  // namespace console
