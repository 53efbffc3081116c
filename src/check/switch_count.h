// S2 as the wiring check counts it: presses, and where the board times its changes, the bounces
// (changes closer together than a press can be) and the last press's length.
#pragma once

#include <chrono>
#include <optional>

namespace check {

// Two changes of the switch closer together than this are a bounce: no finger presses and
// lets go (or lets go and presses again) as fast.
inline constexpr std::chrono::milliseconds BOUNCE_GAP{40};

class SwitchCount {
 public:
  explicit SwitchCount(bool pressed) : level_(pressed), settled_(pressed) {}

  // The switch went to `pressed` at `at` (monotonic). A change to the level it already has is
  // ignored. A change that follows the one before within BOUNCE_GAP is a bounce; any other
  // settles the level it leaves (a press or a release that a bounce left in place) and then
  // starts a press or ends one.
  void change(bool pressed, std::chrono::nanoseconds at);

  // The switch was read at `now`: a level that a bounce left and that has held for BOUNCE_GAP counts now.
  void readAt(std::chrono::nanoseconds now);

  bool pressed() const { return level_; }
  int presses() const { return presses_; }
  int bounces() const { return bounces_; }
  // From the start of the last press that ended to its end; none before one ended.
  std::optional<std::chrono::nanoseconds> lastPress() const { return lastPress_; }

 private:
  void settle(bool pressed, std::chrono::nanoseconds at);

  bool level_;    // as last told
  bool settled_;  // as last counted: a press started, or ended
  std::optional<std::chrono::nanoseconds> lastChange_;
  std::optional<std::chrono::nanoseconds> pressStart_;
  std::optional<std::chrono::nanoseconds> lastPress_;
  int presses_ = 0;
  int bounces_ = 0;
};

}  // namespace check
