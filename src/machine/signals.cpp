#include "machine/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "machine/program_frame.h"
#include "machine/terminal_restore.h"

namespace machine {

namespace {

std::atomic<const TerminalRestore*> activeRestore{nullptr};
std::atomic<int> deviceFd{-1};
termios deviceModes{};
std::atomic<bool> resizePending{false};
std::atomic<bool> continuePending{false};
int wakePipe[2] = {-1, -1};

// Only at an ending: a stopped program keeps its device as it is, to go on with it.
void restoreDeviceFromHandler() {
  if (const int device = deviceFd.load(); device >= 0) {
    tcsetattr(device, TCSANOW, &deviceModes);
    // A device that outlives the process (a pseudo-terminal, one another program keeps open)
    // would otherwise stay closed to every later open but root's.
    ioctl(device, TIOCNXCL);
  }
}

void restoreTerminalFromHandler() {
  if (const TerminalRestore* restore = activeRestore.load()) {
    restore->putBack();
  }
}

void resumeProgramMode() {
  if (const TerminalRestore* restore = activeRestore.load()) {
    restore->resume();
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
  resumeProgramMode();
  continuePending = true;
  wake();
  errno = saved;
}

void onContinue(int) {
  const int saved = errno;
  resumeProgramMode();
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

void setSignalRestore(const TerminalRestore* restore) { activeRestore = restore; }

void registerDeviceForSignals(int fd, const termios& saved) {
  deviceFd = -1;
  deviceModes = saved;
  deviceFd = fd;
}

void unregisterDeviceForSignals() { deviceFd = -1; }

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

void endBySignal(int sig) {
  reraise(sig);
  _exit(128 + sig);
}

void endOutOfMemory() {
  restoreDeviceFromHandler();
  restoreTerminalFromHandler();
  static constexpr char MESSAGE[] = "Out of memory";
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, MESSAGE, sizeof MESSAGE - 1);
  _exit(EXIT_CODE_ERROR);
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
