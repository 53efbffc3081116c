// The board simulated inside the process: a data latch and a switch that keys and the mouse press.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "machine/board.h"
#include "machine/clock.h"

namespace machine {

// How long one Space keeps S2 down; the terminal's key repeat renews it while Space is held.
inline constexpr std::chrono::milliseconds SPACE_PRESS_TIME{250};

class VirtualBoard final : public Board {
 public:
  explicit VirtualBoard(Clock& clock) : clock_(clock) {}

  void writeData(std::uint8_t value) override;
  std::uint8_t readStatus() override;
  // Its switch changes only through input (Space, the mouse) and at the end of a timed press.
  bool reportsSwitchChanges() const override { return true; }
  std::optional<std::chrono::nanoseconds> nextTimedChange() const override;

  // S2 down from now until `duration` later (renewed by each call).
  void pressFor(std::chrono::nanoseconds duration);
  // S2 held down (mouse button) or let go.
  void setHeld(bool held);

  // The last byte written, if any.
  std::optional<std::uint8_t> data() const { return data_; }
  bool switchPressed();

  // Called after every change that a picture of the board would show.
  void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  void changed();

  Clock& clock_;
  std::optional<std::uint8_t> data_;
  std::optional<std::chrono::nanoseconds> pressUntil_;
  bool held_ = false;
  bool shownPressed_ = false;
  std::function<void()> listener_;
};

}  // namespace machine
