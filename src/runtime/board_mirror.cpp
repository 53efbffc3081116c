/*
 * Stores each new value before calling the listener, so a handler that asks the mirror gets the
 * new state.
 */
#include "runtime/board_mirror.h"

#include "platform/board.h"

namespace runtime {

void BoardMirror::wrote(std::uint8_t value) {
  // An empty optional equals no byte, so the first write counts as a change, even a 0.
  if (data_ == value) return;
  data_ = value;
  if (listener_) listener_();
}

void BoardMirror::read(std::uint8_t status) {
  const bool pressed = (status & platform::SWITCH_BIT) == 0;
  if (switchPressed_ == pressed) return;
  switchPressed_ = pressed;
  if (listener_) listener_();
}

}  // namespace runtime
