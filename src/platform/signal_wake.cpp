/*
 * Handlers set a flag, then write a byte to a non-blocking pipe, whose read end a wait can watch;
 * takePendingSignals drains the pipe and clears the flags.
 */
#include "platform/signal_wake.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

std::atomic<bool> resizePending{false};
std::atomic<bool> continuePending{false};
int wakePipe[2] = {-1, -1};

void wake() {
  const int saved = errno;
  if (wakePipe[1] >= 0) {
    const char byte = 1;
    // A full pipe fails at once instead of blocking the handler, and is readable already.
    [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

void openSignalWake() {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
}

int signalWakeFd() { return wakePipe[0]; }

PendingSignals takePendingSignals() {
  if (!resizePending && !continuePending) {
    return {};  // the common case, once per read of the switch: no system call
  }
  // Drained before the flags are cleared: the other way round could swallow the byte of a signal
  // just noted.
  if (wakePipe[0] >= 0) {
    char drain[64];
    while (::read(wakePipe[0], drain, sizeof drain) > 0) {
    }
  }
  return {resizePending.exchange(false), continuePending.exchange(false)};
}

void noteResize() {
  resizePending = true;
  wake();
}

void noteContinue() {
  continuePending = true;
  wake();
}

}  // namespace platform
