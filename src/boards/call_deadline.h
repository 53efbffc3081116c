// The bound on a call that sleeps where no descriptor can wait on it: claiming a parallel port.
#pragma once

#include <signal.h>
#include <time.h>

#include <chrono>

namespace boards {

// While it lives, a system call of this thread that sleeps interruptibly and that no descriptor
// can wait on (claiming a parallel port another driver holds) comes back with EINTR once `bound`
// has passed, and again at a short interval after that, so that a call which starts just after
// an interruption cannot stay blocked. A timer sends this thread SIGALRM, handled without
// SA_RESTART while it lives; a SIGALRM from anywhere else is handled as it was before (the
// program's ending). SIGALRM's handling and mask then come back as they were.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds bound);
  ~CallDeadline();
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  bool expired() const { return std::chrono::steady_clock::now() >= deadline_; }

 private:
  std::chrono::steady_clock::time_point deadline_;
  struct sigaction previousAction_ {};
  sigset_t previousMask_{};
  timer_t timer_{};
  bool armed_ = false;
};

}  // namespace boards
