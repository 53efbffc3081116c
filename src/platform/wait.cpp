/*
 * Turns a set of sources into one nap of the clock, then works out from the ready bits and a fresh
 * time which of them ended it. boardSource describes the board as such a source. Wait::until
 * gathers the descriptors and the earliest due moment, naps, and goes round again when board
 * arrivals alone woke it. Signals are serviced and the watch's handler is run before the reason is
 * returned.
 */
#include "platform/wait.h"

#include <algorithm>

namespace platform {

WaitSource boardSource(const Board& board, Clock& clock) {
  if (board.reportsSwitchChanges()) {
    return {board.eventFd(), board.nextTimedChange()};
  }
  return {-1, clock.monotonic() + SWITCH_POLL_INTERVAL};
}

WakeReason Wait::until(const WaitSources& sources) {
  const std::chrono::nanoseconds now = clock_.monotonic();
  // Fixed once, before the loop, so sleeping on after arrivals does not push the end back.
  std::chrono::nanoseconds wake = now + LONGEST_SLEEP;
  // The descriptors in the sources' order, then the board's arrivals and the watch's, the signal
  // wake descriptor last; each nap bit's place.
  std::array<int, WaitSources::CAPACITY + 3> fds{};
  std::array<std::size_t, WaitSources::CAPACITY> placeOf{};
  std::size_t count = 0;
  const std::span<const WaitSource> entries = sources.entries();
  for (std::size_t place = 0; place < entries.size(); ++place) {
    if (entries[place].due) {
      wake = std::min(wake, *entries[place].due);
    }
    // A source without a descriptor takes no slot: with descriptors -1 and 7, slot 0 stands for
    // place 1.
    if (entries[place].fd >= 0) {
      placeOf[count] = place;
      fds[count++] = entries[place].fd;
    }
  }
  const std::size_t sourceFds = count;
  const int arrivalFd = arrivals_ != nullptr && !arrivalsGone_ ? arrivals_->arrivalFd() : -1;
  const std::size_t arrivalSlot = count;
  if (arrivalFd >= 0) {
    fds[count++] = arrivalFd;
  }
  const std::optional<WaitSource> watched = watch_.source ? std::optional(watch_.source()) : std::nullopt;
  if (watched && watched->due) {
    wake = std::min(wake, *watched->due);
  }
  const std::size_t watchSlot = count;
  if (watched && watched->fd >= 0) {
    fds[count++] = watched->fd;
  }
  if (service_) {
    fds[count++] = signalWakeFd();
  }

  for (;;) {
    const std::chrono::nanoseconds before = clock_.monotonic();
    // A moment already past would make the nap negative, so it is cut to zero.
    const ReadyFds ready = clock_.nap(std::max(wake - before, std::chrono::nanoseconds::zero()),
                                      std::span<const int>(fds.data(), count));
    if (arrivalFd >= 0 && ((ready >> arrivalSlot) & 1U) != 0 && !arrivalsGone_ && !arrivals_->takeArrivals()) {
      arrivalsGone_ = true;
      fds[arrivalSlot] = -1;  // readable for ever now: left out of the rest of the sleep
    }
    // Read anew after the nap, so a source whose moment came meanwhile counts as due even when a
    // descriptor ended the sleep.
    const std::chrono::nanoseconds after = clock_.monotonic();
    WakeReason woken;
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
    // Signals go before the watch, whose handler may throw and so leave this call early.
    woken.signal = serviceSignals();
    const bool watchWoke = watched && ((watched->fd >= 0 && ((ready >> watchSlot) & 1U) != 0) ||
                                       (watched->due && after >= *watched->due));
    if (watchWoke) {
      watch_.woke();
    }
    // Woken by the arrivals alone, with time left: they were taken, and the sleep goes on.
    const bool arrivalsAlone = arrivalFd >= 0 && ready != ALL_MAY_BE_READY && woken.readable == 0 &&
                               woken.due == 0 && !woken.signal && !watchWoke && after < wake;
    if (!arrivalsAlone) {
      return woken;
    }
  }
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

}  // namespace platform
