#include "boards/call_deadline.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace machine {

namespace {

// Once a call deadline has passed, blocked calls are interrupted again at this pace.
constexpr std::chrono::milliseconds INTERRUPT_INTERVAL{50};

void ignoreAlarm(int /*signal*/) {}

timespec toTimespec(std::chrono::milliseconds duration) {
  return {static_cast<time_t>(duration.count() / 1000),
          static_cast<long>(duration.count() % 1000) * 1'000'000L};
}

}  // namespace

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
