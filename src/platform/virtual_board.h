// The board simulated inside the process: a data latch and a switch that keys and the mouse press.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/board.h"
#include "platform/clock.h"

namespace platform {

class VirtualBoard final : public Board {
 public:
  explicit VirtualBoard(Clock& clock) : clock_(clock) {}

  void writeData(std::uint8_t value) override;
  // A read of the switch: it changes nothing and tells no one.
  std::uint8_t readStatus() override;
  // Its switch changes only through input (Space, the mouse) and at the end of a timed press.
  bool reportsSwitchChanges() const override { return true; }
  // The end of a timed press while it is still to come.
  std::optional<std::chrono::nanoseconds> nextTimedChange() const override;

  // S2 down from now until `duration` later (renewed by each call).
  void pressFor(std::chrono::nanoseconds duration);
  // S2 held down (mouse button) or let go.
  void setHeld(bool held);

  // The last byte written, if any.
  std::optional<std::uint8_t> data() const { return data_; }
  bool switchPressed() const;
  // When the last timed press ends or ended, for a picture that may not show its end yet; none
  // while the mouse holds S2 (the end then changes nothing) or before the first press.
  std::optional<std::chrono::nanoseconds> timedPressEnd() const { return held_ ? std::nullopt : pressUntil_; }

  // Called after every change made through the calls above, which a picture of the board would
  // show; the end of a timed press is the picture's to notice (nextTimedChange).
  void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  void changed();

  Clock& clock_;
  std::optional<std::uint8_t> data_;
  std::optional<std::chrono::nanoseconds> pressUntil_;
  bool held_ = false;
  std::function<void()> listener_;
};

}  // namespace platform
