#include "machine/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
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
std::atomic<int> deviceFd{-1};
termios deviceModes{};
std::atomic<bool> resizePending{false};
std::atomic<bool> continuePending{false};
int wakePipe[2] = {-1, -1};

// How long a handler waits for a stalled terminal to take the restore bytes before giving up.
constexpr long RESTORE_WRITE_LIMIT_NS = 200'000'000;

long nanosecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec);
}

// Writes what the terminal takes within RESTORE_WRITE_LIMIT_NS and never blocks longer: a
// terminal whose reader has stopped must not keep the process from ending.
void writeWithinLimit(int fd, const char* bytes, std::size_t length) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    const long left = RESTORE_WRITE_LIMIT_NS - nanosecondsSince(start);
    if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left <= 0) {
      break;
    }
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(left / 1'000'000) + 1) <= 0) {
      break;
    }
  }
  // The descriptor's status flags are shared with the shell that started us.
  fcntl(fd, F_SETFL, flags);
}

// Only at an ending: a stopped program keeps its device as it is, to go on with it.
void restoreDeviceFromHandler() {
  if (const int device = deviceFd.load(); device >= 0) {
    tcsetattr(device, TCSANOW, &deviceModes);
  }
}

void restoreTerminalFromHandler() {
  const int fd = terminalFd.load();
  if (fd < 0) {
    return;
  }
  // The modes first: they never wait on the reader, the bytes may.
  tcsetattr(fd, TCSANOW, &savedModes);
  const int index = currentRestore.load();
  if (index >= 0) {
    writeWithinLimit(fd, restoreBuffers[index].bytes.data(), restoreBuffers[index].length);
  }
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
  restoreDeviceFromHandler();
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
  sigaction(sig, &action, nullptr);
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

// Once a call deadline has passed, blocked calls are interrupted again at this pace.
constexpr std::chrono::milliseconds INTERRUPT_INTERVAL{50};

void ignoreAlarm(int /*signal*/) {}

timespec toTimespec(std::chrono::milliseconds duration) {
  return {static_cast<time_t>(duration.count() / 1000),
          static_cast<long>(duration.count() % 1000) * 1'000'000L};
}

// Every signal whose default action ends the process, but those we ignore and SIGKILL.
constexpr int ENDING_SIGNALS[] = {
    SIGTERM, SIGHUP,  SIGSEGV, SIGABRT,   SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP,  SIGSYS,
    SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,   SIGSTKFLT,
};

}  // namespace

void installSignalHandlers() {
  // SIGXFSZ too: a redirected output past the file size limit then fails with EFBIG and is lost.
  for (const int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    handle(sig, SIG_IGN, 0);
  }
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  for (const int sig : ENDING_SIGNALS) {
    handle(sig, onEndingSignal, SA_RESETHAND | SA_NODEFER);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    handle(sig, onEndingSignal, SA_RESETHAND | SA_NODEFER);
  }
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    handle(sig, onStopSignal, 0);
  }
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

void registerDeviceForSignals(int fd, const termios& saved) {
  deviceFd = -1;
  deviceModes = saved;
  deviceFd = fd;
}

void unregisterDeviceForSignals() { deviceFd = -1; }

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
  restoreDeviceFromHandler();
  restoreTerminalFromHandler();
  terminalFd = -1;
  reraise(SIGHUP);
  _exit(128 + SIGHUP);
}

CallDeadline::CallDeadline(std::chrono::milliseconds bound)
    : deadline_(std::chrono::steady_clock::now() + bound) {
  struct sigaction quiet {};
  quiet.sa_handler = ignoreAlarm;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;
  sigaction(SIGALRM, &quiet, &previousAction_);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarmOnly, &previousMask_);

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event._sigev_un._tid = gettid();  // glibc names no accessor for the thread id
  // Without a timer the calls still work; only one that would block for ever is not cut short.
  if (timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0) {
    armed_ = true;
    itimerspec when{};
    when.it_value = toTimespec(bound);
    when.it_interval = toTimespec(INTERRUPT_INTERVAL);
    timer_settime(timer_, 0, &when, nullptr);
  }
}

CallDeadline::~CallDeadline() {
  if (armed_) timer_delete(timer_);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  sigaction(SIGALRM, &previousAction_, nullptr);
}

}  // namespace machine
