// Time: the local time of day, monotonic time, and a nap that input can cut short.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace platform {

// Which descriptors of a nap were readable when it ended: bit i stands for wakeFds[i] (the
// last bit for every descriptor from there on).
using ReadyFds = std::uint32_t;
inline constexpr ReadyFds NONE_READY = 0;
// What a nap gives when it cannot tell (a signal cut it short): every descriptor may be readable.
inline constexpr ReadyFds ALL_MAY_BE_READY = ~ReadyFds{0};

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
  // NONE_READY when the time ran out with no descriptor readable: then nothing has arrived.
  virtual ReadyFds nap(std::chrono::nanoseconds duration, std::span<const int> wakeFds) = 0;
};

// The system's clocks: CLOCK_REALTIME in the local time zone, CLOCK_MONOTONIC, and ppoll.
class RealClock final : public Clock {
 public:
  RealClock();
  std::int32_t hundredthsSinceMidnight() override;
  double secondsSinceMidnight() override;
  std::chrono::nanoseconds monotonic() override;
  // A signal or a readable descriptor ends the nap early; after a signal, ALL_MAY_BE_READY.
  ReadyFds nap(std::chrono::nanoseconds duration, std::span<const int> wakeFds) override;
};

// Seconds since midnight with hundredths as a single, 0.0 to 86399.9921875; never blocks.
float timeOfDay(Clock& clock);

}  // namespace platform
