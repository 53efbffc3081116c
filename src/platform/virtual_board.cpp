#include "platform/virtual_board.h"

namespace platform {

void VirtualBoard::writeData(std::uint8_t value) {
  data_ = value;
  changed();
}

bool VirtualBoard::switchPressed() const {
  return held_ || (pressUntil_ && clock_.monotonic() < *pressUntil_);
}

std::optional<std::chrono::nanoseconds> VirtualBoard::nextTimedChange() const {
  // While the mouse holds S2 down, the end of a timed press changes nothing; once past, nothing
  // is left to come.
  if (held_ || !pressUntil_ || *pressUntil_ <= clock_.monotonic()) {
    return std::nullopt;
  }
  return pressUntil_;
}

std::uint8_t VirtualBoard::readStatus() { return switchPressed() ? STATUS_PRESSED : STATUS_RELEASED; }

void VirtualBoard::pressFor(std::chrono::nanoseconds duration) {
  pressUntil_ = clock_.monotonic() + duration;
  changed();
}

void VirtualBoard::setHeld(bool held) {
  held_ = held;
  changed();
}

void VirtualBoard::changed() {
  if (listener_) {
    listener_();
  }
}

}  // namespace platform
