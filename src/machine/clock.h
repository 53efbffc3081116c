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
  // False when the time ran out with no descriptor readable: then nothing has arrived.
  virtual bool nap(std::chrono::nanoseconds duration, std::span<const int> wakeFds) = 0;
};

// The system's clocks: CLOCK_REALTIME in the local time zone, CLOCK_MONOTONIC, and ppoll.
class RealClock final : public Clock {
 public:
  RealClock();
  std::int32_t hundredthsSinceMidnight() override;
  double secondsSinceMidnight() override;
  std::chrono::nanoseconds monotonic() override;
  // A signal or a readable descriptor ends the nap early (and makes it return true).
  bool nap(std::chrono::nanoseconds duration, std::span<const int> wakeFds) override;
};

// Seconds since midnight with hundredths as a single, 0.0 to 86399.9921875; never blocks.
float timeOfDay(Clock& clock);

}  // namespace machine
