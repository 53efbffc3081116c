// Time: the local time of day, monotonic time, and a nap that input can cut short.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace machine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day in whole hundredths since midnight, 0 to 8,639,999.
  virtual std::int32_t hundredthsSinceMidnight() = 0;
  // Local time of day in seconds since midnight, unrounded; only for planning naps.
  virtual double secondsSinceMidnight() = 0;
  // Monotonic time since an arbitrary start.
  virtual std::chrono::nanoseconds monotonic() = 0;
  // Sleeps until `duration` has passed or one of `wakeFds` is readable (whichever is first).
  virtual void nap(std::chrono::nanoseconds duration, std::span<const int> wakeFds) = 0;
};

}  // namespace machine
