// The program's one way to wait: asleep until a deadline or until one of its sources is ready
// (the input, the signal wake descriptor, the board), then saying why it woke.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "machine/board.h"
#include "machine/clock.h"
#include "machine/signal_wake.h"

namespace machine {

// No single sleep is longer, so that a signal the wake descriptor missed is still noticed, and a
// board gone without a word is found: removing a GPIO chip does not wake a poll() on its line
// request (Linux 6.1), the next look at the switch finds the chip gone.
inline constexpr std::chrono::seconds LONGEST_SLEEP{1};

// What a wait sleeps on besides its deadline and the signal wake descriptor.
struct WaitSources {
  int inputFd = -1;              // the terminal or standard input; -1 for none
  const Board* board = nullptr;  // wake when its switch may have changed; null for none
};

// Why a wait ended; more than one can hold.
struct Woken {
  bool input = false;     // the input descriptor is readable, or may be (a signal cut the sleep short)
  bool board = false;     // the board's switch may have changed (its event, its timed change, or,
                          // on a board that does not report changes, the look interval passed)
  bool signal = false;    // a resize or a continue came; it has been serviced
  bool deadline = false;  // the deadline has passed
};

class Wait {
 public:
  explicit Wait(Clock& clock) : clock_(clock) {}
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;

  Clock& clock() const { return clock_; }

  // Handles a resize or a continue (repaints). Until one is set, the wait leaves signals pending
  // and does not wake for them.
  void setSignalService(std::function<void(const PendingSignals&)> service) { service_ = std::move(service); }

  // Sleeps once: until `deadline` (monotonic; none: only a source or LONGEST_SLEEP ends it), until
  // the input is readable, a signal comes, or the board's switch may have changed. Services what
  // signals came before it returns.
  Woken until(std::optional<std::chrono::nanoseconds> deadline, WaitSources sources);

  // Services a pending resize or continue now, without sleeping: before a read that blocks on
  // its own. True when there was one.
  bool serviceSignals();

 private:
  Clock& clock_;
  std::function<void(const PendingSignals&)> service_;
};

}  // namespace machine
