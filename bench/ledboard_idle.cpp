// Prints the processor share ledboard takes while it waits (start screen key wait, switch wait,
// settle delay) and how soon a Space press reaches the board (the trace's "out 888" line).
//
// Usage: ledboard_idle [WINDOW_SECONDS [PRESSES]]   (defaults 5 and 30)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_stats.h"
#include "pty_harness.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using std::chrono::duration;
using std::chrono::nanoseconds;

constexpr std::chrono::milliseconds LONG = 20s;
constexpr std::chrono::milliseconds QUIET = 300ms;
// Space every 100 ms keeps the virtual switch (0.25 s per press) held, like key repeat.
constexpr std::chrono::milliseconds HOLD_REPEAT = 100ms;
// Longer than the settle delay, so that each press lands at a switch wait.
constexpr std::chrono::milliseconds PRESS_GAP = 1300ms;
constexpr std::chrono::milliseconds PRESS_TIMEOUT = 3s;

struct Window {
  double coreShare = 0;       // processor time / wall time
  double wakeupsPerSecond = 0;  // voluntary context switches: sleeps that ended
  double preemptionsPerSecond = 0;
  bool fromSchedstat = false;
};

// Measures the child over `length` while the harness keeps reading its output; `tick` (if any)
// runs every `period` from the window's start.
std::optional<Window> measureWindow(e2e::PtySession& session, nanoseconds length,
                                    const std::function<void()>& tick = {},
                                    nanoseconds period = HOLD_REPEAT) {
  const auto before = readProcessCpu(session.pid());
  const nanoseconds start = monotonicNow();
  nanoseconds nextTick = start;
  const nanoseconds end = start + length;
  for (;;) {
    nanoseconds now = monotonicNow();
    if (tick && now >= nextTick) {
      tick();
      nextTick += period;
      now = monotonicNow();
    }
    if (now >= end) {
      break;
    }
    const nanoseconds until = tick ? std::min(end, nextTick) : end;
    session.waitUntil([] { return false; },
                      std::chrono::ceil<std::chrono::milliseconds>(until - now));
  }
  const auto after = readProcessCpu(session.pid());
  const double wall = duration<double>(monotonicNow() - start).count();
  if (!before || !after) {
    return std::nullopt;
  }
  Window window;
  window.coreShare = duration<double>(after->onCpu - before->onCpu).count() / wall;
  window.wakeupsPerSecond = static_cast<double>(after->voluntarySwitches - before->voluntarySwitches) / wall;
  window.preemptionsPerSecond =
      static_cast<double>(after->involuntarySwitches - before->involuntarySwitches) / wall;
  window.fromSchedstat = after->fromSchedstat;
  return window;
}

void printWindow(const char* what, const std::optional<Window>& window, const char* target, bool met) {
  if (!window) {
    std::printf("CPU share %s: the process is gone\n", what);
    return;
  }
  std::printf("CPU share %s: %.3f %% of one core (target: %s)%s\n", what, window->coreShare * 100,
              target, met ? "" : "  MISSES TARGET");
  std::printf("  %.0f wakeups/s (voluntary context switches), %.1f preemptions/s", window->wakeupsPerSecond,
              window->preemptionsPerSecond);
  if (window->wakeupsPerSecond > 0) {
    std::printf(", %.1f us of processor per wakeup", window->coreShare * 1e6 / window->wakeupsPerSecond);
  }
  std::printf("; %s\n", window->fromSchedstat ? "ns from /proc/PID/task/*/schedstat" : "ticks from /proc/PID/stat");
}

// The trace file, watched for what the program appends.
class TraceWatch {
 public:
  explicit TraceWatch(const std::string& path) : path_(path) {
    notify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify_ >= 0 && ::inotify_add_watch(notify_, path.c_str(), IN_MODIFY) < 0) {
      ::close(notify_);
      notify_ = -1;
    }
  }
  ~TraceWatch() {
    if (notify_ >= 0) {
      ::close(notify_);
    }
  }
  TraceWatch(const TraceWatch&) = delete;
  TraceWatch& operator=(const TraceWatch&) = delete;

  bool usesInotify() const { return notify_ >= 0; }
  std::size_t size() const {
    struct stat info {};
    return ::stat(path_.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
  }
  // Waits until the text after byte `from` holds `needle`; returns when it was first seen.
  std::optional<nanoseconds> waitFor(std::size_t from, const std::string& needle, nanoseconds timeout) {
    const nanoseconds deadline = monotonicNow() + timeout;
    for (;;) {
      const nanoseconds now = monotonicNow();
      if (size() > from && textFrom(from).find(needle) != std::string::npos) {
        return now;
      }
      if (now >= deadline) {
        return std::nullopt;
      }
      if (notify_ >= 0) {
        pollfd watch{notify_, POLLIN, 0};
        ::poll(&watch, 1, 10);
        char events[4096];
        while (::read(notify_, events, sizeof events) > 0) {
        }
      } else {
        std::this_thread::sleep_for(50us);
      }
    }
  }
  std::string textFrom(std::size_t from) const {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  int notify_ = -1;
};

// The trace's own seconds of a line "SECONDS DIR PORT VALUE" holding `what`, after byte `from`.
std::optional<double> traceSeconds(const std::string& text, const std::string& what) {
  const auto at = text.find(what);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const auto lineStart = text.rfind('\n', at);
  return std::strtod(text.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1), nullptr);
}

// The floor for a wait that looks every millisecond on this machine: a child that does nothing
// but sleep 1 ms at a time, measured like ledboard.
std::optional<Window> napFloor(nanoseconds length) {
  const pid_t child = ::fork();
  if (child < 0) {
    return std::nullopt;
  }
  if (child == 0) {
    const timespec nap{0, 1'000'000};
    for (;;) {
      ::clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, nullptr);
    }
  }
  std::this_thread::sleep_for(200ms);
  const auto before = readProcessCpu(child);
  const nanoseconds start = monotonicNow();
  std::this_thread::sleep_for(length);
  const auto after = readProcessCpu(child);
  const double wall = duration<double>(monotonicNow() - start).count();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!before || !after) {
    return std::nullopt;
  }
  Window window;
  window.coreShare = duration<double>(after->onCpu - before->onCpu).count() / wall;
  window.wakeupsPerSecond = static_cast<double>(after->voluntarySwitches - before->voluntarySwitches) / wall;
  window.preemptionsPerSecond =
      static_cast<double>(after->involuntarySwitches - before->involuntarySwitches) / wall;
  window.fromSchedstat = after->fromSchedstat;
  return window;
}

void printLatency(const char* what, const std::vector<double>& samples) {
  const Spread spread = spreadOf(samples);
  std::printf("%s, %zu presses: min %.3f ms, median %.3f ms, p90 %.3f ms, max %.3f ms", what,
              samples.size(), spread.min, spread.median, spread.p90, spread.max);
}

// The same measurement on a minimal program: a child that sleeps in poll() on its own raw pty
// and appends a line to a file for every byte it reads. What the method itself costs.
std::vector<double> baselineLatencies(int presses) {
  std::vector<double> samples;
  char path[] = "/tmp/ledboard_idle_baseline_XXXXXX";
  const int fileFd = ::mkstemp(path);
  int master = -1;
  int slave = -1;
  if (fileFd < 0 || ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    return samples;
  }
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(master);
    for (;;) {
      pollfd ready{slave, POLLIN, 0};
      ::poll(&ready, 1, -1);
      char byte = 0;
      if (::read(slave, &byte, 1) <= 0) {
        ::_exit(0);
      }
      static const char line[] = "0.000000 out 888 1\n";
      if (::write(fileFd, line, sizeof line - 1) < 0) {
        ::_exit(1);
      }
    }
  }
  ::close(slave);
  ::close(fileFd);
  {
    TraceWatch file(path);
    for (int i = 0; i < presses && child > 0; ++i) {
      std::this_thread::sleep_for(50ms);  // let the child fall asleep in poll()
      const std::size_t from = file.size();
      const nanoseconds t0 = monotonicNow();
      if (::write(master, " ", 1) != 1) {
        break;
      }
      if (const auto t1 = file.waitFor(from, " out 888 ", PRESS_TIMEOUT)) {
        samples.push_back(duration<double, std::milli>(*t1 - t0).count());
      }
    }
  }
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ::close(master);
  ::unlink(path);
  return samples;
}

int run(double windowSeconds, int presses) {
  char tracePath[] = "/tmp/ledboard_idle_trace_XXXXXX";
  const int traceFd = ::mkstemp(tracePath);
  if (traceFd < 0) {
    std::printf("ledboard_idle: cannot make a trace file\n");
    return 1;
  }
  ::close(traceFd);
  const nanoseconds window = std::chrono::duration_cast<nanoseconds>(duration<double>(windowSeconds));

  e2e::PtySession session(LEDBOARD_BINARY, {},
                          {.cols = 80, .rows = 25, .environment = {std::string("LEDBOARD_TRACE=") + tracePath}});
  TraceWatch trace(tracePath);
  if (!session.waitForText("RANDOM NUMBER SELECTOR", LONG) || !session.waitQuiet(QUIET, LONG)) {
    std::printf("ledboard_idle: the start screen did not appear\n");
    return 1;
  }
  std::printf("windows of %.1f s; pid %d\n", windowSeconds, static_cast<int>(session.pid()));

  // (a) The start screen's key wait.
  const auto menu = measureWindow(session, window);
  printWindow("at the start screen's key wait", menu, "nothing measurable, < 0.1 %",
              menu && menu->coreShare < 0.001);

  // (b) The counter's switch wait, nothing pressed.
  session.send("c");
  if (!session.waitForText("PRESS ESCAPE", LONG) || !session.waitQuiet(QUIET, LONG)) {
    std::printf("ledboard_idle: the counter screen did not appear\n");
    return 1;
  }
  const auto switchWait = measureWindow(session, window);
  printWindow("at the counter's switch wait", switchWait, "< 2 %", switchWait && switchWait->coreShare < 0.02);
  if (const auto floor = napFloor(window)) {
    std::printf("  reference, a process doing nothing but 1 ms naps (clock_nanosleep) on this machine: "
                "%.3f %% of one core, %.0f wakeups/s, %.1f us per wakeup\n",
                floor->coreShare * 100, floor->wakeupsPerSecond,
                floor->wakeupsPerSecond > 0 ? floor->coreShare * 1e6 / floor->wakeupsPerSecond : 0.0);
  }

  // (d) Press to board: a Space at a switch wait until the trace shows the digit written.
  std::vector<double> latencies;
  std::vector<double> inToOut;
  for (int i = 0; i < presses; ++i) {
    const std::size_t from = trace.size();
    const nanoseconds t0 = monotonicNow();
    session.send(" ");
    const auto t1 = trace.waitFor(from, " out 888 ", PRESS_TIMEOUT);
    if (!t1) {
      std::printf("press %d: no 'out 888' line within %lld ms\n", i + 1,
                  static_cast<long long>(std::chrono::milliseconds(PRESS_TIMEOUT).count()));
      continue;
    }
    latencies.push_back(duration<double, std::milli>(*t1 - t0).count());
    const std::string added = trace.textFrom(from);
    const auto seen = traceSeconds(added, " in 889 ");
    const auto written = traceSeconds(added, " out 888 ");
    if (seen && written) {
      inToOut.push_back((*written - *seen) * 1000);
    }
    // Output is read meanwhile, so the program never waits on a full terminal.
    session.waitUntil([] { return false; },
                      std::chrono::ceil<std::chrono::milliseconds>(PRESS_GAP - (monotonicNow() - t0)));
  }
  if (!latencies.empty()) {
    printLatency("press to board (Space written to the pty -> 'out 888' line in the trace)", latencies);
    std::printf(" (target: within 2 ms)%s\n", spreadOf(latencies).max <= 2.0 ? "" : "  MISSES TARGET");
    std::printf("  presses over 1 ms:");
    int slow = 0;
    for (std::size_t i = 0; i < latencies.size(); ++i) {
      if (latencies[i] > 1.0) {
        std::printf(" #%zu %.3f ms", i + 1, latencies[i]);
        ++slow;
      }
    }
    std::printf("%s\n", slow == 0 ? " none" : "");
    std::printf("  includes the pty transfer, the program's wake-up and the trace write; seen by %s\n",
                trace.usesInotify() ? "inotify on the trace file" : "polling the trace file's size");
  }
  if (!inToOut.empty()) {
    printLatency("  inside the program, 'in 889' (press read) to 'out 888' (trace clock)", inToOut);
    std::printf("\n");
  }
  if (const auto baseline = baselineLatencies(presses); !baseline.empty()) {
    printLatency("  baseline: a minimal poll()-and-append program on its own pty", baseline);
    std::printf("\n");
  }

  // (c) Settle delays: the switch held, so each settle delay is followed by an instant press.
  // Last, because the Spaces sent meanwhile pile up as type-ahead and keep the counter going.
  session.waitUntil([] { return false; }, PRESS_GAP);
  const std::size_t traceBefore = trace.size();
  const auto settle = measureWindow(session, window, [&session] { session.send(" "); });
  int digits = 0;
  const std::string added = trace.textFrom(traceBefore);
  for (std::size_t at = added.find(" out 888 "); at != std::string::npos; at = added.find(" out 888 ", at + 1)) {
    ++digits;
  }
  printWindow("in the settle delays (switch held)", settle, "< 2 %", settle && settle->coreShare < 0.02);
  std::printf("  %d digits written in the window (one per settle delay of about 1 s)\n", digits);

  ::unlink(tracePath);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  const double windowSeconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int presses = argc > 2 ? std::atoi(argv[2]) : 30;
  std::printf("ledboard_idle: processor share while waiting, and press-to-board latency\n");
  std::printf("binary: %s; %u processors\n", LEDBOARD_BINARY, std::thread::hardware_concurrency());
  try {
    return bench::run(windowSeconds > 0 ? windowSeconds : 5.0, presses > 0 ? presses : 30);
  } catch (const std::exception& error) {
    std::printf("ledboard_idle: %s\n", error.what());
    return 1;
  }
}
