#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

#include "platform/exit_status.h"
#include "platform/restore_hooks.h"
#include "platform/signal_wake.h"

namespace platform {

namespace {

void reraise(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

std::atomic<const EndingNotice*> endingNotice{nullptr};
static_assert(std::atomic<const EndingNotice*>::is_always_lock_free, "a handler must read it without a lock");

void tellEndingNotice() {
  if (const EndingNotice* notice = endingNotice.load()) notice->tell(notice->context);
}

void onEndingSignal(int sig) {
  runRestoreHooks(RestoreMoment::ending);
  tellEndingNotice();
  reraise(sig);
}

void onStopSignal(int sig) {
  const int saved = errno;
  runRestoreHooks(RestoreMoment::stopping);
  reraise(sig);
  // Continued: take the terminal back and have the screen repainted.
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  runRestoreHooks(RestoreMoment::continuing);
  noteContinue();
  errno = saved;
}

void onContinue(int) {
  const int saved = errno;
  runRestoreHooks(RestoreMoment::continuing);
  noteContinue();
  errno = saved;
}

void onResize(int) { noteResize(); }

void handle(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Every signal whose default action ends the process, but those we ignore and SIGKILL.
constexpr int ENDING_SIGNALS[] = {
    SIGTERM, SIGHUP,  SIGSEGV, SIGABRT,   SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP,  SIGSYS,
    SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,   SIGSTKFLT,
};

// The dispositions of SIGINT and SIGQUIT as the process found them.
struct sigaction foundInterrupt {};
struct sigaction foundQuit {};

}  // namespace

void ignoreInterruptKeys() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &foundInterrupt);
  sigaction(SIGQUIT, &ignore, &foundQuit);
}

void restoreInterruptKeys() {
  sigaction(SIGINT, &foundInterrupt, nullptr);
  sigaction(SIGQUIT, &foundQuit, nullptr);
}

void installSignalHandlers() {
  // SIGXFSZ too: a redirected output past the file size limit then fails with EFBIG and is lost.
  for (const int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    handle(sig, SIG_IGN, 0);
  }
  openSignalWake();
  for (const int sig : ENDING_SIGNALS) {
    handle(sig, onEndingSignal, static_cast<int>(SA_RESETHAND | SA_NODEFER));
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    handle(sig, onEndingSignal, static_cast<int>(SA_RESETHAND | SA_NODEFER));
  }
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    handle(sig, onStopSignal, 0);
  }
  handle(SIGCONT, onContinue, SA_RESTART);
  handle(SIGWINCH, onResize, SA_RESTART);
}

void setEndingNotice(const EndingNotice* notice) { endingNotice = notice; }

void endBySignal(int sig) {
  reraise(sig);
  _exit(128 + sig);
}

void endOutOfMemory() {
  runRestoreHooks(RestoreMoment::ending);
  tellEndingNotice();  // first, where the terminal is put back: the message leaves the line open
  static constexpr char MESSAGE[] = "Out of memory";
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, MESSAGE, sizeof MESSAGE - 1);
  _exit(EXIT_CODE_ERROR);
}

}  // namespace platform
