#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace platform {
namespace {

constexpr std::int32_t SECONDS_PER_DAY = 86400;
constexpr long NANOSECONDS_PER_HUNDREDTH = 10'000'000;

struct LocalReading {
  std::int32_t wholeSeconds;  // since local midnight, 0 to 86,399
  long nanoseconds;           // within that second, 0 to 999,999,999
};

LocalReading readLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr) {
    // No usable time zone: UTC still gives a steadily advancing time of day.
    return {static_cast<std::int32_t>(now.tv_sec % SECONDS_PER_DAY), now.tv_nsec};
  }
  // A leap second (tm_sec 60) stays in the last second of its minute.
  const int seconds = std::min(local.tm_sec, 59);
  return {(local.tm_hour * 60 + local.tm_min) * 60 + seconds, now.tv_nsec};
}

}  // namespace

RealClock::RealClock() {
  // localtime_r need not read the time zone itself.
  tzset();
}

std::int32_t RealClock::hundredthsSinceMidnight() {
  const LocalReading reading = readLocalTime();
  return reading.wholeSeconds * 100 +
         static_cast<std::int32_t>(reading.nanoseconds / NANOSECONDS_PER_HUNDREDTH);
}

double RealClock::secondsSinceMidnight() {
  const LocalReading reading = readLocalTime();
  return reading.wholeSeconds + static_cast<double>(reading.nanoseconds) / 1e9;
}

std::chrono::nanoseconds RealClock::monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ReadyFds RealClock::nap(std::chrono::nanoseconds duration, std::span<const int> wakeFds) {
  duration = std::max(duration, std::chrono::nanoseconds::zero());
  // Naps run up to a thousand times a second: no allocation for the usual one or two descriptors.
  constexpr std::size_t FEW = 4;
  std::array<pollfd, FEW> few{};
  std::vector<pollfd> many;
  pollfd* fds = few.data();
  if (wakeFds.size() > FEW) {
    many.resize(wakeFds.size());
    fds = many.data();
  }
  for (std::size_t i = 0; i < wakeFds.size(); ++i) {
    fds[i] = {wakeFds[i], POLLIN, 0};
  }
  const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const timespec timeout{static_cast<time_t>(wholeSeconds.count()),
                         static_cast<long>((duration - wholeSeconds).count())};
  const int result = ppoll(fds, wakeFds.size(), &timeout, nullptr);
  if (result < 0) {
    return ALL_MAY_BE_READY;
  }
  // The last bit stands for its own descriptor and every later one.
  constexpr std::size_t LAST_BIT = std::numeric_limits<ReadyFds>::digits - 1;
  ReadyFds ready = NONE_READY;
  for (std::size_t i = 0; i < wakeFds.size() && result > 0; ++i) {
    if (fds[i].revents != 0) {
      ready |= ReadyFds{1} << std::min(i, LAST_BIT);
    }
  }
  return ready;
}

float timeOfDay(Clock& clock) {
  // n / 100 in double, then one rounding to single, equals n / 100 rounded once for every n.
  return static_cast<float>(static_cast<double>(clock.hundredthsSinceMidnight()) / 100.0);
}

}  // namespace platform
