#include "machine/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace machine {

namespace {

struct RestoreBuffer {
  std::array<char, RESTORE_BYTES_MAX> bytes{};
  std::size_t length = 0;
};

// Two buffers so a handler always sees a complete one while the other is rewritten.
RestoreBuffer restoreBuffers[2];
std::atomic<int> currentRestore{-1};
std::atomic<int> terminalFd{-1};
termios savedModes{};
termios runningModes{};
std::atomic<bool> resizePending{false};
std::atomic<bool> continuePending{false};
int wakePipe[2] = {-1, -1};

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void restoreTerminalFromHandler() {
  const int fd = terminalFd.load();
  if (fd < 0) {
    return;
  }
  const int index = currentRestore.load();
  if (index >= 0) {
    writeAll(fd, restoreBuffers[index].bytes.data(), restoreBuffers[index].length);
  }
  tcsetattr(fd, TCSANOW, &savedModes);
}

void wake() {
  const int saved = errno;
  if (wakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &byte, 1);
  }
  errno = saved;
}

void reraise(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void onEndingSignal(int sig) {
  restoreTerminalFromHandler();
  reraise(sig);
}

void onStopSignal(int sig) {
  const int saved = errno;
  restoreTerminalFromHandler();
  reraise(sig);
  // Continued: take the terminal back and have the screen repainted.
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  if (const int fd = terminalFd.load(); fd >= 0) {
    tcsetattr(fd, TCSANOW, &runningModes);
  }
  continuePending = true;
  wake();
  errno = saved;
}

void onContinue(int) {
  const int saved = errno;
  if (const int fd = terminalFd.load(); fd >= 0) {
    tcsetattr(fd, TCSANOW, &runningModes);
  }
  continuePending = true;
  wake();
  errno = saved;
}

void onResize(int) {
  resizePending = true;
  wake();
}

void handle(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
  // SIGXFSZ too: a redirected output past the file size limit then fails with EFBIG and is lost.
  for (const int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    handle(sig, SIG_IGN, 0);
  }
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  for (const int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    handle(sig, onEndingSignal, SA_RESETHAND | SA_NODEFER);
  }
  handle(SIGTSTP, onStopSignal, 0);
  handle(SIGCONT, onContinue, SA_RESTART);
  handle(SIGWINCH, onResize, SA_RESTART);
}

void registerTerminalForSignals(int fd, const termios& saved, const termios& running) {
  terminalFd = -1;
  savedModes = saved;
  runningModes = running;
  terminalFd = fd;
}

void unregisterTerminalForSignals() { terminalFd = -1; }

void publishRestoreBytes(std::string_view bytes) {
  const int next = currentRestore.load() == 0 ? 1 : 0;
  const std::size_t length = std::min(bytes.size(), RESTORE_BYTES_MAX);
  std::memcpy(restoreBuffers[next].bytes.data(), bytes.data(), length);
  restoreBuffers[next].length = length;
  currentRestore = next;
}

int signalWakeFd() { return wakePipe[0]; }

PendingSignals takePendingSignals() {
  if (!resizePending && !continuePending) {
    return {};  // the common case, once per look: no system call
  }
  if (wakePipe[0] >= 0) {
    char drain[64];
    while (::read(wakePipe[0], drain, sizeof drain) > 0) {
    }
  }
  return {resizePending.exchange(false), continuePending.exchange(false)};
}

void hangUp() {
  restoreTerminalFromHandler();
  terminalFd = -1;
  reraise(SIGHUP);
  _exit(128 + SIGHUP);
}

}  // namespace machine
