#include "boards/call_deadline.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace boards {

namespace {

// Once a call deadline has passed, blocked calls are interrupted again at this pace.
constexpr std::chrono::milliseconds INTERRUPT_INTERVAL{50};

// What every deadline's timer signals carry, telling them from anyone else's SIGALRM.
constexpr char TIMER_TAG = 0;
// SIGALRM's handling from before the outermost deadline that lives now, for every other SIGALRM.
std::atomic<const struct sigaction*> outsideHandling{nullptr};
std::atomic<int> deadlinesLiving{0};

void onAlarm(int sig, siginfo_t* info, void* /*context*/) {
  // The deadline's own timer only cuts the call short.
  if (info != nullptr && info->si_code == SI_TIMER && info->si_value.sival_ptr == &TIMER_TAG) return;
  // Anyone else's SIGALRM is handled as without the deadline (it ends the program): raised
  // again under the handling from before, and delivered to it as this handler returns.
  if (const struct sigaction* before = outsideHandling.load(); before != nullptr) {
    sigaction(sig, before, nullptr);
    raise(sig);
  }
}

timespec toTimespec(std::chrono::milliseconds duration) {
  return {static_cast<time_t>(duration.count() / 1000),
          static_cast<long>(duration.count() % 1000) * 1'000'000L};
}

}  // namespace

CallDeadline::CallDeadline(std::chrono::milliseconds bound)
    : deadline_(std::chrono::steady_clock::now() + bound) {
  struct sigaction quiet {};
  quiet.sa_sigaction = onAlarm;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = SA_SIGINFO;
  sigaction(SIGALRM, nullptr, &previousAction_);
  if (deadlinesLiving++ == 0) outsideHandling = &previousAction_;
  sigaction(SIGALRM, &quiet, nullptr);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarmOnly, &previousMask_);

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event.sigev_value.sival_ptr = const_cast<char*>(&TIMER_TAG);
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
  // Deleting the timer takes back a signal of its own still pending.
  if (armed_) timer_delete(timer_);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  sigaction(SIGALRM, &previousAction_, nullptr);
  if (--deadlinesLiving == 0) outsideHandling = nullptr;
}

}  // namespace boards
