// A clock that moves only when a test moves it, or when the code under test naps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/clock.h"

namespace testsupport {

class FakeClock final : public platform::Clock {
 public:
  static constexpr std::chrono::nanoseconds DAY = std::chrono::hours(24);

  // Starts at `hundredths` since midnight, monotonic time 0.
  explicit FakeClock(std::int32_t hundredths = 0) { setHundredths(hundredths); }

  std::int32_t hundredthsSinceMidnight() override {
    return static_cast<std::int32_t>(timeOfDay_ / std::chrono::milliseconds(10));
  }
  double secondsSinceMidnight() override {
    return std::chrono::duration<double>(timeOfDay_).count();
  }
  std::chrono::nanoseconds monotonic() override { return monotonic_; }

  // Advances both clocks by `duration` (the wake descriptors are ignored), then calls onNap.
  platform::ReadyFds nap(std::chrono::nanoseconds duration, std::span<const int> /*wakeFds*/) override {
    ++napCount;
    advance(duration);
    if (onNap) {
      onNap(duration);
    }
    return platform::ALL_MAY_BE_READY;  // the code under test must look again, as after input
  }

  // Moves the time of day (wrapping at midnight) and the monotonic time forward.
  void advance(std::chrono::nanoseconds duration) {
    monotonic_ += duration;
    timeOfDay_ = wrapped(timeOfDay_ + duration % DAY);
  }

  // Sets the time of day to a reading in whole hundredths; the monotonic time is not touched.
  void setHundredths(std::int32_t hundredths) {
    timeOfDay_ = wrapped(std::chrono::milliseconds(10) * hundredths % DAY);
  }

  // Sets the time of day to hh:mm:ss.hh.
  void setTime(int hours, int minutes, int seconds, int hundredths) {
    setHundredths(((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths);
  }

  // Called after each nap's advance, with the nap's duration; lets a test script events.
  std::function<void(std::chrono::nanoseconds)> onNap;
  int napCount = 0;

 private:
  static std::chrono::nanoseconds wrapped(std::chrono::nanoseconds time) {
    return (time % DAY + DAY) % DAY;
  }

  std::chrono::nanoseconds timeOfDay_{0};  // since midnight, 0 up to one day
  std::chrono::nanoseconds monotonic_{0};
};

}  // namespace testsupport
