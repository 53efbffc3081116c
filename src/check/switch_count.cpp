#include "check/switch_count.h"

namespace check {

void SwitchCount::settle(bool pressed, std::chrono::nanoseconds at) {
  if (pressed == settled_) return;
  settled_ = pressed;
  if (pressed) {
    ++presses_;
    pressStart_ = at;
  } else if (pressStart_) {
    lastPress_ = at - *pressStart_;
  }
}

void SwitchCount::change(bool pressed, std::chrono::nanoseconds at) {
  if (pressed == level_) return;
  const bool bounce = lastChange_ && at - *lastChange_ < BOUNCE_GAP;
  if (bounce) {
    ++bounces_;
  } else {
    // A level that a bounce left, held since: it counts from the change that made it.
    if (lastChange_) settle(level_, *lastChange_);
    settle(pressed, at);
  }
  level_ = pressed;
  lastChange_ = at;
}

void SwitchCount::readAt(std::chrono::nanoseconds now) {
  if (lastChange_ && now - *lastChange_ >= BOUNCE_GAP) settle(level_, *lastChange_);
}

}  // namespace check
