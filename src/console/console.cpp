#include "console/console.h"

#include "machine/run_time_error.h"
#include "machine/signals.h"

namespace console {

Console::Console(TextScreen& screen, Keyboard& keyboard) : screen_(screen), keyboard_(keyboard) {
  keyboard_.setWakeHandler([this] { serviceSignals(); });
}

void Console::attachDisplay(TerminalIo& terminal, TerminalDisplay& display) {
  terminal_ = &terminal;
  display_ = &display;
}

void Console::attachRedirectedOutput(machine::OutputStream& output) { redirected_ = &output; }

void Console::setOverlay(Overlay* overlay) { overlay_ = overlay; }

void Console::clearScreen(std::source_location where) {
  screen_.clearScreen();
  show(where);
}

void Console::setColors(std::optional<int> foreground, std::optional<int> background,
                        std::source_location where) {
  screen_.setColors(foreground, background, where);
  show(where);
}

void Console::moveCursor(std::optional<int> row, std::optional<int> column, std::source_location where) {
  screen_.moveCursor(row, column, where);
  show(where);
}

void Console::printText(std::string_view text, std::source_location where) {
  screen_.printText(text);
  show(where);
}

void Console::printLine(std::string_view text, std::source_location where) {
  screen_.printLine(text);
  show(where);
}

void Console::printNumber(float value, std::source_location where) {
  screen_.printNumber(value);
  show(where);
}

KeyString Console::pollKey() { return keyboard_.pollKey(); }

KeyString Console::waitKey(std::source_location where) { return keyboard_.waitKey(where); }

void Console::idleNap() { keyboard_.napUntilInput(idleNap_); }

void Console::pause(machine::Clock& clock, std::chrono::nanoseconds duration) {
  const std::chrono::nanoseconds end = clock.monotonic() + duration;
  for (std::chrono::nanoseconds now = clock.monotonic(); now < end; now = clock.monotonic()) {
    std::chrono::nanoseconds wake = end;
    if (overlay_ != nullptr) {
      if (const auto change = overlay_->nextChange(); change && *change > now && *change < end) {
        wake = *change;
      }
    }
    keyboard_.sleepFor(wake - now);
    serviceSignals();
    if (wake != end) {
      refreshOverlay();
    }
  }
}

void Console::show(std::source_location where) {
  if (redirected_ != nullptr) {
    const std::string bytes = screen_.takeBytes();
    if (!bytes.empty()) {
      if (const auto error = redirected_->write(bytes)) {
        machine::raiseRunTimeError(*error, where);
      }
    }
  }
  draw(false);
}

void Console::draw(bool repaintOverlay) {
  if (display_ == nullptr) {
    screen_.takeDamage();
    return;
  }
  display_->setTerminalScrolling(overlay_ == nullptr || display_->columns() <= SCREEN_WIDTH);
  std::string out = display_->render(screen_, screen_.takeDamage());
  displayStarted_ = true;
  if (overlay_ != nullptr) {
    const std::string overlay = overlay_->render({display_->columns(), display_->rows()}, repaintOverlay);
    if (!overlay.empty()) {
      out += overlay;
      display_->forgetCursorAndColors();
    }
  }
  if (!out.empty()) {
    terminal_->write(out);
  }
  machine::publishRestoreBytes(restoreBytes());
}

void Console::refreshOverlay() {
  // Before the display's first paint there is nothing to draw beside: that paint clears it all.
  if (display_ == nullptr || overlay_ == nullptr || !displayStarted_) {
    return;
  }
  const std::string out = overlay_->render({display_->columns(), display_->rows()}, false);
  if (!out.empty()) {
    terminal_->write(out);
    display_->forgetCursorAndColors();
  }
  machine::publishRestoreBytes(restoreBytes());
}

void Console::serviceSignals() {
  const machine::PendingSignals pending = machine::takePendingSignals();
  if (display_ == nullptr || (!pending.resized && !pending.continued)) {
    return;
  }
  const TerminalSize size = terminal_->size().value_or(TerminalSize{});
  display_->resize(size.columns, size.rows);
  draw(true);
}

std::string Console::restoreBytes() const {
  std::string bytes;
  if (overlay_ != nullptr) {
    bytes += overlay_->restoreSequence();
  }
  if (display_ != nullptr) {
    bytes += display_->restoreSequence(screen_);
  }
  return bytes;
}

void Console::writeReport(std::string_view bytes) {
  if (redirected_ != nullptr || display_ == nullptr) {
    if (redirected_ != nullptr) {
      (void)redirected_->write(bytes);
    }
    return;
  }
  for (const char byte : bytes) {
    screen_.putReportByte(static_cast<std::uint8_t>(byte));
  }
  draw(false);
}

void Console::discardKeys() { keyboard_.discardTypeAhead(); }

void Console::waitAnyKey() { (void)keyboard_.waitKey(std::source_location::current()); }

void Console::restore() {
  if (restored_) {
    return;
  }
  restored_ = true;
  if (display_ != nullptr) {
    const std::string bytes = restoreBytes();
    if (!bytes.empty()) {
      terminal_->write(bytes);
    }
  }
  if (modes_ != nullptr) {
    modes_->restore();
  }
}

}  // namespace console
