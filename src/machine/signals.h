// Signals: the interrupt keys made harmless, and every signal that ends or stops the process
// restoring the terminal first, through async-signal-safe calls only.
#pragma once

#include <signal.h>
#include <termios.h>
#include <time.h>

#include <chrono>
#include <string_view>

namespace machine {

// Ignores SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ; routes SIGTERM, SIGHUP, the fatal signals, SIGTSTP,
// SIGCONT and SIGWINCH through the terminal restore. Call once, first thing at start-up.
void installSignalHandlers();

// The terminal whose modes a signal must put back (`saved`) and re-enter on continue (`running`).
void registerTerminalForSignals(int fd, const termios& saved, const termios& running);
void unregisterTerminalForSignals();

// A serial device whose modes an ending signal also puts back (`saved`), such as the board's.
void registerDeviceForSignals(int fd, const termios& saved);
void unregisterDeviceForSignals();

// Bytes written to the terminal before its modes are restored (cursor shown, colours reset...).
// May be called after every screen operation; at most RESTORE_BYTES_MAX bytes are kept.
inline constexpr std::size_t RESTORE_BYTES_MAX = 256;
void publishRestoreBytes(std::string_view bytes);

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

// The terminal went away (reads at end or failing): restore what can be and end as a hang-up.
[[noreturn]] void hangUp();

}  // namespace machine
