#include "machine/wait.h"

#include <algorithm>

namespace machine {

WaitSource boardSource(const Board& board, Clock& clock) {
  if (board.reportsSwitchChanges()) {
    return {board.eventFd(), board.nextTimedChange()};
  }
  return {-1, clock.monotonic() + SWITCH_LOOK_INTERVAL};
}

Woken Wait::until(const WaitSources& sources) {
  const std::chrono::nanoseconds now = clock_.monotonic();
  std::chrono::nanoseconds wake = now + LONGEST_SLEEP;
  // The descriptors in the sources' order, the signal wake descriptor last; each nap bit's place.
  std::array<int, WaitSources::CAPACITY + 1> fds{};
  std::array<std::size_t, WaitSources::CAPACITY> placeOf{};
  std::size_t count = 0;
  const std::span<const WaitSource> entries = sources.entries();
  for (std::size_t place = 0; place < entries.size(); ++place) {
    if (entries[place].due) {
      wake = std::min(wake, *entries[place].due);
    }
    if (entries[place].fd >= 0) {
      placeOf[count] = place;
      fds[count++] = entries[place].fd;
    }
  }
  const std::size_t sourceFds = count;
  if (service_) {
    fds[count++] = signalWakeFd();
  }

  const ReadyFds ready = clock_.nap(std::max(wake - now, std::chrono::nanoseconds::zero()),
                                    std::span<const int>(fds.data(), count));
  const std::chrono::nanoseconds after = clock_.monotonic();
  Woken woken;
  for (std::size_t slot = 0; slot < sourceFds; ++slot) {
    if (((ready >> slot) & 1U) != 0) {
      woken.readable |= std::uint32_t{1} << placeOf[slot];
    }
  }
  for (std::size_t place = 0; place < entries.size(); ++place) {
    if (entries[place].due && after >= *entries[place].due) {
      woken.due |= std::uint32_t{1} << place;
    }
  }
  woken.signal = serviceSignals();
  return woken;
}

bool Wait::serviceSignals() {
  if (!service_) {
    return false;
  }
  const PendingSignals pending = takePendingSignals();
  if (!pending.resized && !pending.continued) {
    return false;
  }
  service_(pending);
  return true;
}

}  // namespace machine
