// Signals: the interrupt keys made harmless, and every signal that ends or stops the process
// restoring the terminal first, through async-signal-safe calls only.
#pragma once

#include <signal.h>
#include <termios.h>
#include <time.h>

#include <chrono>

namespace machine {

// Ignores SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ; routes SIGTERM, SIGHUP, the fatal signals, SIGTSTP,
// SIGCONT and SIGWINCH through the terminal restore. Call once, first thing at start-up.
void installSignalHandlers();

class TerminalRestore;
// What an ending or stopping signal puts back first and a continue takes up again; nullptr: none.
void setSignalRestore(const TerminalRestore* restore);

// A serial device whose modes an ending signal also puts back (`saved`), and whose exclusive
// hold (TIOCEXCL), this run's own, it releases: the board's.
void registerDeviceForSignals(int fd, const termios& saved);
void unregisterDeviceForSignals();

// Readable while a resize or a continue after a stop waits to be handled.
int signalWakeFd();
struct PendingSignals {
  bool resized = false;
  bool continued = false;
};
// Takes what is pending and empties the wake descriptor.
PendingSignals takePendingSignals();

// While it lives, a system call of this thread that sleeps interruptibly and that no descriptor
// can wait on (claiming a parallel port another driver holds) comes back with EINTR once `bound`
// has passed, and again at a short interval after that, so that a call which starts just after
// an interruption cannot stay blocked. A timer sends this thread SIGALRM, handled without
// SA_RESTART while it lives; SIGALRM's handling and mask then come back as they were.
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

// Ends the process as `sig` would without a handler, so that its parent sees the signal (128 +
// the signal, in a shell). For the way out once everything is put back.
[[noreturn]] void endBySignal(int sig);

// Memory ran out where not even the error can be made: restores what can be, writes
// "Out of memory" on standard output and ends with status 255, allocating nothing.
[[noreturn]] void endOutOfMemory();

}  // namespace machine
