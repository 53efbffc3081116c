// The program's one way to wait: asleep until the earliest moment one of its sources is due, or
// until one of their descriptors (or the signal wake descriptor) is ready, then saying which.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/board.h"
#include "platform/clock.h"
#include "platform/signal_wake.h"

namespace platform {

// No single sleep is longer, so that a signal the wake descriptor missed is still noticed, and a
// board gone without a word is found: removing a GPIO chip does not wake a poll() on its line
// request (Linux 6.1), the next read of the switch finds the chip gone.
inline constexpr std::chrono::seconds LONGEST_SLEEP{1};

// One thing a wait sleeps on: a descriptor that ends the sleep when readable, and a moment at
// which it is due (monotonic).
struct WaitSource {
  int fd = -1;                                     // -1 for none
  std::optional<std::chrono::nanoseconds> due;     // none: no moment of its own
};

// The sources of one sleep, each keeping the place it was added at: the caller's deadline, the
// keyboard, the board, as each contributes.
class WaitSources {
 public:
  static constexpr std::size_t CAPACITY = 4;

  // Adds `source` and gives its place, by which the answer tells of it.
  std::size_t add(WaitSource source) {
    entries_.at(count_) = source;
    return count_++;
  }
  std::span<const WaitSource> entries() const { return {entries_.data(), count_}; }

 private:
  std::array<WaitSource, CAPACITY> entries_{};
  std::size_t count_ = 0;
};

// The board as a source: on a board that reports its changes, its event descriptor and its timed
// change; on any other, due when the poll interval from now has passed.
WaitSource boardSource(const Board& board, Clock& clock);

// Why a wait ended; more than one can hold.
struct WakeReason {
  std::uint32_t readable = 0;  // a bit per place: its descriptor is readable, or may be (a signal
                               // cut the sleep short)
  std::uint32_t due = 0;       // a bit per place: its moment has passed
  bool signal = false;         // a resize or a continue came; it has been serviced

  bool readableAt(std::size_t place) const { return ((readable >> place) & 1U) != 0; }
  bool dueAt(std::size_t place) const { return ((due >> place) & 1U) != 0; }
  // Readable or due: what the source woke the wait for.
  bool woke(std::size_t place) const { return readableAt(place) || dueAt(place); }
};

// What every sleep also watches while it is set: a source of its own, and what is done when that
// source wakes a sleep, before the sleeper is told why it woke. The handler may end the sleeper
// by throwing. The keys typed while the board opens are watched so, to give up at Ctrl+C.
struct WaitWatch {
  std::function<WaitSource()> source;  // asked at each sleep
  std::function<void()> woke;
};

class Wait {
 public:
  explicit Wait(Clock& clock) : clock_(clock) {}
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;

  Clock& clock() const { return clock_; }

  // Handles a resize or a continue (repaints). Until one is set (and once it is cleared), the
  // wait leaves signals pending and does not wake for them.
  void setSignalService(std::function<void(const PendingSignals&)> service) { service_ = std::move(service); }

  // Watches `watch` in every sleep from now on; an empty one ends the watching.
  void setWatch(WaitWatch watch) { watch_ = std::move(watch); }

  // Sleeps once: until the earliest source is due (none due: only a descriptor or LONGEST_SLEEP
  // ends it), a source's descriptor is readable or a signal comes. Services what signals came
  // before it returns.
  WakeReason until(const WaitSources& sources);

  // Services a pending resize or continue now, without sleeping: before a read that blocks on
  // its own. True when there was one.
  bool serviceSignals();

  // From now on (null: no longer) every sleep also takes `board`'s arrivals as they come, and
  // sleeps on when that was all that woke it.
  void takeArrivalsOf(Board* board) {
    arrivals_ = board;
    arrivalsGone_ = false;
  }

 private:
  Clock& clock_;
  std::function<void(const PendingSignals&)> service_;
  Board* arrivals_ = nullptr;
  bool arrivalsGone_ = false;  // its device went: left to the next read to tell
  WaitWatch watch_;
};

// While it lives, `wait` takes `board`'s arrivals in every sleep.
class ArrivalsTaken {
 public:
  ArrivalsTaken(Wait& wait, Board& board) : wait_(wait) { wait_.takeArrivalsOf(&board); }
  ~ArrivalsTaken() { wait_.takeArrivalsOf(nullptr); }
  ArrivalsTaken(const ArrivalsTaken&) = delete;
  ArrivalsTaken& operator=(const ArrivalsTaken&) = delete;

 private:
  Wait& wait_;
};

}  // namespace platform
