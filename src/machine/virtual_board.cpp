/*
 * Simulates the board in memory: writes and input change its state, a read checks the switch
 * against the clock, and changed() notes the switch state before calling the listener.
 */
#include "machine/virtual_board.h"

namespace machine {

void VirtualBoard::writeData(std::uint8_t value) {
  data_ = value;
  changed();
}

bool VirtualBoard::switchPressed() {
  if (held_) {
    return true;
  }
  if (pressUntil_ && clock_.monotonic() < *pressUntil_) {
    return true;
  }
  // Dropping the expired press keeps nextTimedChange() from returning a past time.
  pressUntil_.reset();
  return false;
}

std::optional<std::chrono::nanoseconds> VirtualBoard::nextTimedChange() const {
  // While the mouse holds S2 down, the end of a timed press changes nothing.
  return held_ ? std::nullopt : pressUntil_;
}

std::uint8_t VirtualBoard::readStatus() {
  const bool pressed = switchPressed();
  // A timed press runs out without any call, so this comparison is what tells the listener of the
  // release.
  if (pressed != shownPressed_) {
    changed();
  }
  return pressed ? STATUS_PRESSED : STATUS_RELEASED;
}

void VirtualBoard::pressFor(std::chrono::nanoseconds duration) {
  pressUntil_ = clock_.monotonic() + duration;
  changed();
}

void VirtualBoard::setHeld(bool held) {
  held_ = held;
  changed();
}

void VirtualBoard::changed() {
  shownPressed_ = switchPressed();
  if (listener_) {
    listener_();
  }
}

}  // namespace machine
