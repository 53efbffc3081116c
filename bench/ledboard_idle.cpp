// Prints the processor share ledboard takes while it waits (start screen key wait, switch wait,
// settle delay) and how soon a Space press reaches the board (the trace's "out 888" line); then
// the switch wait and a press of the switch on a real port, on the preloaded fake ppdev device;
// then the same on GPIO lines, on the preloaded fake GPIO device, where an edge wakes the wait;
// then on an Arduino running StandardFirmata, faked on a pseudo-terminal, whose reports wake it;
// then on the same Arduino flooding its line with analog reports at 1 MB/s.
//
// Usage: ledboard_idle [--spin] [WINDOW_SECONDS [PRESSES]]   (defaults 5 and 30)
// The trace is watched through inotify; --spin spins on its size instead, which times the inside
// of the program more closely but delays the pty's delivery of the Space (see the report line).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_firmata.h"
#include "process_stats.h"
#include "pty_harness.h"
#include "support/fake_gpio_device.h"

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
// A settle delay measured alone: from after its digit has been printed to before it ends.
constexpr std::chrono::milliseconds SETTLE_SKIP = 30ms;
constexpr std::chrono::milliseconds SETTLE_WINDOW = 900ms;

struct Window {
  double coreShare = 0;       // processor time / wall time
  double wakeupsPerSecond = 0;  // voluntary context switches: sleeps that ended
  double preemptionsPerSecond = 0;
  bool fromSchedstat = false;
};

// The window's figures from two readings `wall` seconds apart.
std::optional<Window> windowOf(const std::optional<ProcessCpu>& before, const std::optional<ProcessCpu>& after,
                               double wall) {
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

// A child that does nothing but sleep 1 ms at a time: what a wait that polls every millisecond
// costs on this machine at best, measured alongside ledboard so that both see the same load.
class Napper {
 public:
  Napper() {
    pid_ = ::fork();
    if (pid_ == 0) {
      const timespec nap{0, 1'000'000};
      for (;;) {
        ::clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, nullptr);
      }
    }
  }
  ~Napper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Napper(const Napper&) = delete;
  Napper& operator=(const Napper&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

struct Measured {
  std::optional<Window> program;
  std::optional<Window> napper;
};

// Measures the child (and the napper, if any) over `length` while the harness keeps reading the
// child's output; `tick` (if any) runs every `period` from the window's start.
Measured measureWindow(e2e::PtySession& session, nanoseconds length, const Napper* napper = nullptr,
                       const std::function<void()>& tick = {}, nanoseconds period = HOLD_REPEAT) {
  const pid_t napperPid = napper != nullptr ? napper->pid() : -1;
  const auto before = readProcessCpu(session.pid());
  const auto napperBefore = napperPid > 0 ? readProcessCpu(napperPid) : std::nullopt;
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
  const auto napperAfter = napperPid > 0 ? readProcessCpu(napperPid) : std::nullopt;
  const double wall = duration<double>(monotonicNow() - start).count();
  return {windowOf(before, after, wall), windowOf(napperBefore, napperAfter, wall)};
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

// A switch wait with nothing pressed, measured beside a process doing nothing but 1 ms naps,
// whose cost is printed for reference: it is the floor of a program that polls once a millisecond.
void reportSwitchWait(e2e::PtySession& session, nanoseconds window, const char* what, const char* target,
                      double goal) {
  std::optional<Window> switchWait;
  std::optional<Window> floor;
  {
    const Napper napper;
    std::this_thread::sleep_for(200ms);  // past its start-up
    const Measured measured = measureWindow(session, window, &napper);
    switchWait = measured.program;
    floor = measured.napper;
  }
  printWindow(what, switchWait, target, switchWait && switchWait->coreShare < goal);
  if (floor) {
    std::printf("  reference, measured alongside: a process doing nothing but 1 ms naps (clock_nanosleep): "
                "%.3f %% of one core, %.0f wakeups/s, %.1f us per wakeup\n",
                floor->coreShare * 100, floor->wakeupsPerSecond,
                floor->wakeupsPerSecond > 0 ? floor->coreShare * 1e6 / floor->wakeupsPerSecond : 0.0);
  }
}

// The trace file, watched for what the program appends: by sleeping on inotify (the writer pays
// for waking this process, some tens of microseconds), or by spinning on its size (nothing is
// charged to the writer, but the spinning processor runs the pty's delivery work late, by ms).
class TraceWatch {
 public:
  enum class Mode { Inotify, Spin, Poll };  // Poll: sleeping 50 us between polls, without inotify
  TraceWatch(const std::string& path, Mode mode) : mode_(mode) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (mode_ == Mode::Inotify) {
      notify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      if (notify_ >= 0 && ::inotify_add_watch(notify_, path.c_str(), IN_MODIFY) < 0) {
        ::close(notify_);
        notify_ = -1;
      }
      if (notify_ < 0) {
        mode_ = Mode::Poll;
      }
    }
  }
  ~TraceWatch() {
    if (notify_ >= 0) {
      ::close(notify_);
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  TraceWatch(const TraceWatch&) = delete;
  TraceWatch& operator=(const TraceWatch&) = delete;

  const char* how() const {
    switch (mode_) {
      case Mode::Inotify:
        return "inotify on the trace file";
      case Mode::Spin:
        return "spinning on the trace file's size (fstat; delays the pty's delivery)";
      case Mode::Poll:
        break;
    }
    return "looking at the trace file's size every 50 us";
  }
  std::size_t size() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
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
      if (mode_ == Mode::Inotify) {
        pollfd watch{notify_, POLLIN, 0};
        ::poll(&watch, 1, 10);
        char events[4096];
        while (::read(notify_, events, sizeof events) > 0) {
        }
      } else if (mode_ == Mode::Poll) {
        std::this_thread::sleep_for(50us);
      }
    }
  }
  std::string textFrom(std::size_t from) const {
    std::string text;
    char buffer[4096];
    auto at = static_cast<off_t>(from);
    for (ssize_t got; (got = ::pread(fd_, buffer, sizeof buffer, at)) > 0; at += got) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  Mode mode_;
  int fd_ = -1;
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

// One press: when the Space was written and its digit seen here (CLOCK_MONOTONIC seconds), and
// the trace's own times (seconds since the program started) of the press read and the write.
struct PressTiming {
  int number;
  double sent;
  double seen;
  std::optional<double> readTrace;
  std::optional<double> writeTrace;
};

void printLatency(const char* what, const std::vector<double>& samples);

// The whole latency, and its split: the trace's clock is put on ours by the fastest detection
// (write to seen), so each part is exact up to that one detection's few microseconds.
void printPressTimings(const std::vector<PressTiming>& timings, const char* how) {
  std::vector<double> total;
  std::optional<double> offset;
  for (const PressTiming& t : timings) {
    total.push_back((t.seen - t.sent) * 1000);
    if (t.writeTrace) {
      offset = std::min(offset.value_or(t.seen - *t.writeTrace), t.seen - *t.writeTrace);
    }
  }
  printLatency("(d) press to board (Space written to the pty -> 'out 888' line in the trace)", total);
  std::printf(" (target: within 2 ms)%s\n", spreadOf(total).max <= 2.0 ? "" : "  MISSES TARGET");
  std::printf("  includes the pty transfer, the program's wake-up and the trace write; seen by %s\n", how);
  if (!offset) {
    return;
  }
  std::vector<double> arrive;
  std::vector<double> act;
  std::vector<double> detect;
  for (const PressTiming& t : timings) {
    if (t.readTrace && t.writeTrace) {
      arrive.push_back((*t.readTrace + *offset - t.sent) * 1000);
      act.push_back((*t.writeTrace - *t.readTrace) * 1000);
      detect.push_back((t.seen - (*t.writeTrace + *offset)) * 1000);
    }
  }
  if (arrive.empty()) {
    return;
  }
  printLatency("  split: Space written -> switch read pressed ('in 889')", arrive);
  std::printf("\n");
  printLatency("  split: 'in 889' -> 'out 888' (inside the program)", act);
  std::printf("\n");
  printLatency("  split: 'out 888' written -> seen by this benchmark", detect);
  std::printf("\n");
  std::printf("  presses over 1 ms (total = arrive + act + detect):");
  int slow = 0;
  for (std::size_t i = 0; i < timings.size(); ++i) {
    const double whole = total[i];
    if (whole > 1.0) {
      ++slow;
      std::printf(" #%d %.3f", timings[i].number, whole);
      const PressTiming& t = timings[i];
      if (t.readTrace && t.writeTrace) {
        std::printf(" (%.3f + %.3f + %.3f)", (*t.readTrace + *offset - t.sent) * 1000,
                    (*t.writeTrace - *t.readTrace) * 1000, (t.seen - (*t.writeTrace + *offset)) * 1000);
      }
    }
  }
  std::printf("%s\n", slow == 0 ? " none" : "");
}

void printLatency(const char* what, const std::vector<double>& samples) {
  const Spread spread = spreadOf(samples);
  std::printf("%s, %zu presses: min %.3f ms, median %.3f ms, p90 %.3f ms, max %.3f ms", what,
              samples.size(), spread.min, spread.median, spread.p90, spread.max);
}

// The same measurement on a minimal program: a child that sleeps in poll() on its own raw pty
// and appends a line to a file for every byte it reads. What the method itself costs.
std::vector<double> baselineLatencies(int presses, TraceWatch::Mode mode) {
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
    TraceWatch file(path, mode);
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

int run(double windowSeconds, int presses, TraceWatch::Mode mode) {
  char tracePath[] = "/tmp/ledboard_idle_trace_XXXXXX";
  const int traceFd = ::mkstemp(tracePath);
  if (traceFd < 0) {
    std::printf("ledboard_idle: cannot make a trace file\n");
    return 1;
  }
  ::close(traceFd);
  const std::unique_ptr<char, int (*)(const char*)> removeTrace(tracePath, ::unlink);
  const nanoseconds window = std::chrono::duration_cast<nanoseconds>(duration<double>(windowSeconds));

  e2e::PtySession session(LEDBOARD_BINARY, {},
                          {.cols = 80, .rows = 25, .environment = {std::string("LEDBOARD_TRACE=") + tracePath}});
  TraceWatch trace(tracePath, mode);
  if (!session.waitForText("RANDOM NUMBER SELECTOR", LONG) || !session.waitQuiet(QUIET, LONG)) {
    std::printf("ledboard_idle: the start screen did not appear\n");
    return 1;
  }
  std::printf("windows of %.1f s; pid %d\n", windowSeconds, static_cast<int>(session.pid()));

  // (a) The start screen's key wait.
  const auto menu = measureWindow(session, window).program;
  printWindow("(a) at the start screen's key wait", menu, "nothing measurable, < 0.1 %",
              menu && menu->coreShare < 0.001);

  // (b) The counter's switch wait, nothing pressed.
  session.send("c");
  if (!session.waitForText("PRESS ESCAPE", LONG) || !session.waitQuiet(QUIET, LONG)) {
    std::printf("ledboard_idle: the counter screen did not appear\n");
    return 1;
  }
  reportSwitchWait(session, window, "(b) at the counter's switch wait", "< 2 %", 0.02);

  // (d) Press to board: a Space at a switch wait until the trace shows the digit written.
  std::vector<PressTiming> timings;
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
    const std::string added = trace.textFrom(from);
    timings.push_back({i + 1, duration<double>(t0).count(), duration<double>(*t1).count(),
                       traceSeconds(added, " in 889 "), traceSeconds(added, " out 888 ")});
    // Output is read meanwhile, so the program never waits on a full terminal.
    session.waitUntil([] { return false; },
                      std::chrono::ceil<std::chrono::milliseconds>(PRESS_GAP - (monotonicNow() - t0)));
  }
  if (!timings.empty()) {
    printPressTimings(timings, trace.how());
  }
  if (const auto baseline = baselineLatencies(presses, mode); !baseline.empty()) {
    printLatency("  baseline: a minimal poll()-and-append program on its own pty", baseline);
    std::printf("\n");
  }

  // (c) Settle delays: the switch held, so each settle delay is followed by an instant press.
  // Last, because the Spaces sent meanwhile pile up as type-ahead and keep the counter going.
  session.waitUntil([] { return false; }, PRESS_GAP);
  const std::size_t traceBefore = trace.size();
  const auto settle = measureWindow(session, window, nullptr, [&session] { session.send(" "); }).program;
  int digits = 0;
  const std::string added = trace.textFrom(traceBefore);
  for (std::size_t at = added.find(" out 888 "); at != std::string::npos; at = added.find(" out 888 ", at + 1)) {
    ++digits;
  }
  printWindow("(c) in the settle delays (switch held)", settle, "< 2 %", settle && settle->coreShare < 0.02);
  std::printf("  %d digits written in the window (one per settle delay of about 1 s)\n", digits);

  return 0;
}

// Writes the status byte that the fake device serves, in one rename so a read never sees half.
void setStatus(const std::string& path, int status) {
  const std::string temporary = path + ".new";
  {
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
      return;
    }
    std::fprintf(file, "%d\n", status);
    std::fclose(file);
  }
  std::rename(temporary.c_str(), path.c_str());
}

// The same switch wait and press on a real port, reached through the kernel's ppdev interface
// as emulated by the preloaded fake device: there the wait naps 1 ms between reads. The share is
// measured with the status byte fixed in the environment; the presses need it changed from a
// file, which the fake opens and reads at each status read.
int runRealPort(double windowSeconds, int presses, TraceWatch::Mode mode) {
  char directory[] = "/tmp/ledboard_idle_port_XXXXXX";
  if (::mkdtemp(directory) == nullptr) {
    std::printf("ledboard_idle: cannot make a directory for the fake port\n");
    return 1;
  }
  const std::string tracePath = std::string(directory) + "/trace";
  const std::string statusPath = std::string(directory) + "/status";
  std::fclose(std::fopen(tracePath.c_str(), "w"));
  constexpr int RELEASED = 0x7f;
  constexpr int PRESSED = 0x6f;  // bit 4 (Select, pin 13) low
  setStatus(statusPath, RELEASED);
  const std::vector<std::string> portEnvironment = {std::string("LD_PRELOAD=") + FAKE_PPDEV_LIBRARY,
                                                    "LEDBOARD_PORT=parport0", "LEDBOARD_TRACE=" + tracePath};
  const auto startCounter = [](e2e::PtySession& session) {
    session.send("c");
    if (!session.waitForText("PRESS ESCAPE", LONG) || !session.waitQuiet(QUIET, LONG)) {
      std::printf("ledboard_idle: the counter screen did not appear on the fake port\n");
      return false;
    }
    return true;
  };
  int result = 0;
  {
    std::vector<std::string> environment = portEnvironment;
    environment.push_back("FAKE_PPDEV_STATUS=" + std::to_string(RELEASED));
    e2e::PtySession session(LEDBOARD_BINARY, {}, {.cols = 80, .rows = 25, .environment = environment});
    if (!startCounter(session)) {
      result = 1;
    } else {
      std::optional<Window> switchWait;
      {
        const Napper napper;
        std::this_thread::sleep_for(200ms);
        switchWait = measureWindow(session, std::chrono::duration_cast<nanoseconds>(duration<double>(windowSeconds)),
                                   &napper)
                         .program;
      }
      printWindow("(e) at the counter's switch wait on a real port (fake ppdev device)", switchWait, "< 2 %",
                  switchWait && switchWait->coreShare < 0.02);
      session.send("\x1b");
      session.waitExit(LONG);
    }
  }
  if (result == 0) {
    std::vector<std::string> environment = portEnvironment;
    environment.push_back("FAKE_PPDEV_STATUS_FILE=" + statusPath);
    e2e::PtySession session(LEDBOARD_BINARY, {}, {.cols = 80, .rows = 25, .environment = environment});
    TraceWatch trace(tracePath, mode);
    if (!startCounter(session)) {
      result = 1;
    } else {
      std::vector<double> latencies;
      for (int i = 0; i < presses; ++i) {
        const std::size_t from = trace.size();
        const nanoseconds t0 = monotonicNow();
        setStatus(statusPath, PRESSED);
        const auto t1 = trace.waitFor(from, " out 888 ", PRESS_TIMEOUT);
        setStatus(statusPath, RELEASED);
        if (t1) {
          latencies.push_back(duration<double>(*t1 - t0).count() * 1000);
        }
        session.waitUntil([] { return false; },
                          std::chrono::ceil<std::chrono::milliseconds>(PRESS_GAP - (monotonicNow() - t0)));
      }
      if (!latencies.empty()) {
        printLatency("(f) press to board on a real port (status byte changed -> 'out 888' in the trace)", latencies);
        std::printf(" (target: within 2 ms)%s\n", spreadOf(latencies).max <= 2.0 ? "" : "  MISSES TARGET");
      }
      session.send("\x1b");
      session.waitExit(LONG);
    }
  }
  std::remove(tracePath.c_str());
  std::remove(statusPath.c_str());
  ::rmdir(directory);
  return result;
}

// The switch wait, the settle delay and a press on GPIO lines, through the kernel's GPIO
// interface as emulated by the preloaded fake device: the wait sleeps until the switch's line
// request has an edge queued, so it should cost nothing, and an edge should reach the board at
// once.
int runGpio(double windowSeconds, int presses, TraceWatch::Mode mode) {
  constexpr unsigned SWITCH = 26;
  testsupport::FakeGpioDevice device;
  const std::string tracePath = device.file("trace");
  std::fclose(std::fopen(tracePath.c_str(), "w"));
  std::vector<std::string> environment = {std::string("LD_PRELOAD=") + FAKE_GPIO_LIBRARY,
                                          "LEDBOARD_PORT=gpio:gpiochip0:17,27,22,23,24,25,5,6:26",
                                          "LEDBOARD_TRACE=" + tracePath};
  for (const std::string& setting : device.settings()) environment.push_back(setting);
  e2e::PtySession session(LEDBOARD_BINARY, {}, {.cols = 80, .rows = 25, .environment = environment});
  TraceWatch trace(tracePath, mode);
  session.send("c");
  if (!session.waitForText("PRESS ESCAPE", LONG) || !session.waitQuiet(QUIET, LONG)) {
    std::printf("ledboard_idle: the counter screen did not appear on the fake GPIO device\n");
    return 1;
  }
  const nanoseconds window = std::chrono::duration_cast<nanoseconds>(duration<double>(windowSeconds));
  reportSwitchWait(session, window, "(g) at the counter's switch wait on GPIO lines (fake GPIO device)", "< 0.05 %",
                   0.0005);

  // An edge at a switch wait until the trace shows the digit written. The level is set first,
  // as on a real line, and the clock starts when the edge is queued. The trace's own times are
  // put on this clock by the fastest detection of a write, as for the Space presses above.
  struct EdgeTiming {
    double queued;  // CLOCK_MONOTONIC seconds
    double seen;
    std::optional<double> readTrace;   // the trace's seconds of the read that found it pressed
    std::optional<double> writeTrace;  // and of the write
  };
  std::vector<EdgeTiming> edges;
  for (int i = 0; i < presses; ++i) {
    const std::size_t from = trace.size();
    device.setLevel(SWITCH, false);
    const nanoseconds t0 = monotonicNow();
    device.queueEdge(SWITCH, false);
    const auto t1 = trace.waitFor(from, " out 888 ", PRESS_TIMEOUT);
    device.setInput(SWITCH, true);
    if (t1) {
      const std::string added = trace.textFrom(from);
      edges.push_back({duration<double>(t0).count(), duration<double>(*t1).count(),
                       traceSeconds(added, " in 889 "), traceSeconds(added, " out 888 ")});
    } else {
      std::printf("edge %d: no 'out 888' line within %lld ms\n", i + 1,
                  static_cast<long long>(std::chrono::milliseconds(PRESS_TIMEOUT).count()));
    }
    session.waitUntil([] { return false; },
                      std::chrono::ceil<std::chrono::milliseconds>(PRESS_GAP - (monotonicNow() - t0)));
  }
  std::optional<double> offset;
  for (const EdgeTiming& e : edges) {
    if (e.readTrace && e.writeTrace) offset = std::min(offset.value_or(e.seen - *e.writeTrace), e.seen - *e.writeTrace);
  }
  std::vector<double> toWrite;
  std::vector<double> toLook;
  std::vector<double> inside;
  std::vector<double> total;
  for (const EdgeTiming& e : edges) {
    total.push_back((e.seen - e.queued) * 1000);
    if (!offset || !e.readTrace || !e.writeTrace) continue;
    toWrite.push_back((*e.writeTrace + *offset - e.queued) * 1000);
    toLook.push_back((*e.readTrace + *offset - e.queued) * 1000);
    inside.push_back((*e.writeTrace - *e.readTrace) * 1000);
  }
  if (!toWrite.empty()) {
    printLatency("(i) edge to the board's write on GPIO lines (edge queued -> 'out 888' written)", toWrite);
    std::printf(" (target: median under 0.2 ms)%s\n", spreadOf(toWrite).median < 0.2 ? "" : "  MISSES TARGET");
    printLatency("  split: edge queued -> switch read pressed ('in 889'; the program's wake-up)", toLook);
    std::printf("\n");
    printLatency("  split: 'in 889' -> 'out 888' (inside the program)", inside);
    std::printf("\n");
  }
  if (!total.empty()) {
    printLatency("  with the write's detection by this benchmark", total);
    std::printf(" (%s)\n", trace.how());
  }

  // The settle delays alone: after each press, from just after the digit is shown until just
  // before the delay of about a second ends. The press, its write and its printing stay out.
  std::optional<Window> settle;
  double onCpu = 0;
  double wall = 0;
  int delays = 0;
  for (int i = 0; i < 5; ++i) {
    session.waitUntil([] { return false; }, PRESS_GAP);
    const std::size_t from = trace.size();
    device.setInput(SWITCH, false);
    const auto written = trace.waitFor(from, " out 888 ", PRESS_TIMEOUT);
    device.setInput(SWITCH, true);
    if (!written) continue;
    session.waitUntil([] { return false; }, SETTLE_SKIP);
    const Measured measured = measureWindow(session, SETTLE_WINDOW);
    if (!measured.program) continue;
    const double seconds = duration<double>(SETTLE_WINDOW).count();
    onCpu += measured.program->coreShare * seconds;
    wall += seconds;
    settle = measured.program;
    ++delays;
  }
  if (settle && wall > 0) settle->coreShare = onCpu / wall;
  printWindow("(h) in the settle delays on GPIO lines", settle, "< 0.05 %", settle && settle->coreShare < 0.0005);
  std::printf("  %d settle delays, each measured from %lld ms after its digit for %lld ms; wakeups as in the last\n",
              delays, static_cast<long long>(SETTLE_SKIP.count()), static_cast<long long>(SETTLE_WINDOW.count()));
  session.send("\x1b");
  session.waitExit(LONG);
  return 0;
}

// The switch wait, the settle delay and a press on an Arduino running StandardFirmata, faked on
// a pseudo-terminal in this process: the wait sleeps on the serial device until the Arduino
// reports the switch, so it should cost nothing, and a report should be answered at once. With
// `flood` bytes a second of analog reports besides (0: none), the same costs what taking them
// costs, and each press must still reach the board within 10 ms, once.
int runFirmata(double windowSeconds, int presses, TraceWatch::Mode mode, int flood = 0) {
  constexpr std::array<std::uint8_t, 8> DATA_PINS = {2, 3, 4, 5, 6, 7, 8, 9};
  testsupport::FakeFirmata::Behaviour behaviour;
  behaviour.reportsAfterOpen = false;  // answers the request for its version at once
  behaviour.floodBytesPerSecond = flood;
  testsupport::FakeFirmata fake(behaviour);
  const std::string on = flood == 0 ? "on Firmata" : "on Firmata flooding at " + std::to_string(flood / 1000) + " KB/s";
  char directory[] = "/tmp/ledboard_idle_firmata_XXXXXX";
  if (::mkdtemp(directory) == nullptr) return 1;
  const std::string tracePath = std::string(directory) + "/trace";
  std::fclose(std::fopen(tracePath.c_str(), "w"));
  e2e::PtySession session(LEDBOARD_BINARY, {},
                          {.cols = 80,
                           .rows = 25,
                           .environment = {"LEDBOARD_PORT=firmata:" + fake.devicePath(), "LEDBOARD_TRACE=" + tracePath}});
  TraceWatch trace(tracePath, mode);
  session.send("c");
  int result = 0;
  if (!session.waitForText("PRESS ESCAPE", LONG) || !session.waitQuiet(QUIET, LONG)) {
    std::printf("ledboard_idle: the counter screen did not appear on the fake Firmata device\n");
    result = 1;
  } else {
    const nanoseconds window = std::chrono::duration_cast<nanoseconds>(duration<double>(windowSeconds));
    if (flood == 0) {
      reportSwitchWait(session, window, "(j) at the counter's switch wait on Firmata (fake Arduino on a pty)",
                       "< 0.05 %", 0.0005);
    } else {
      printWindow(("(j) at the counter's switch wait " + on).c_str(), measureWindow(session, window).program,
                  "none: the cost of taking the flood", true);
    }

    // A press at a switch wait: from the moment the Arduino's report went out to the moment the
    // first port message of the digit came back to it.
    std::vector<double> total;
    std::vector<double> inside;
    for (int i = 0; i < presses; ++i) {
      const std::size_t from = trace.size();
      const std::size_t eventsBefore = fake.events().size();
      const auto sent = fake.setSwitch(true);
      std::optional<std::chrono::steady_clock::time_point> written;
      fake.waitFor(
          [&] {
            const auto events = fake.events();
            for (std::size_t e = eventsBefore; e < events.size(); ++e) {
              if (events[e].text.rfind("port ", 0) == 0) {
                written = events[e].time;
                return true;
              }
            }
            return false;
          },
          PRESS_TIMEOUT);
      const auto t1 = trace.waitFor(from, " out 888 ", PRESS_TIMEOUT);
      fake.setSwitch(false);
      if (written) {
        total.push_back(duration<double, std::milli>(*written - sent).count());
      } else {
        std::printf("press %d: no port message within %lld ms\n", i + 1,
                    static_cast<long long>(std::chrono::milliseconds(PRESS_TIMEOUT).count()));
      }
      if (t1) {
        const std::string added = trace.textFrom(from);
        const auto read = traceSeconds(added, " in 889 ");
        const auto write = traceSeconds(added, " out 888 ");
        if (read && write) inside.push_back((*write - *read) * 1000);
      }
      session.waitUntil([] { return false; }, std::chrono::ceil<std::chrono::milliseconds>(
                                                  PRESS_GAP - (std::chrono::steady_clock::now() - sent)));
    }
    if (!total.empty() && flood == 0) {
      printLatency("(l) switch report to board on Firmata (report written -> port message read by the fake)", total);
      std::printf(" (target: median under 0.3 ms)%s\n", spreadOf(total).median < 0.3 ? "" : "  MISSES TARGET");
      std::printf("  includes the pty both ways, the program's wake-up, and the fake's own wake-up to read\n");
    }
    if (!total.empty() && flood != 0) {
      printLatency(("(l) switch report to board " + on).c_str(), total);
      const double slowest = *std::max_element(total.begin(), total.end());
      std::printf(" (target: every one under 10 ms)%s\n", slowest < 10 ? "" : "  MISSES TARGET");
    }
    if (!inside.empty()) {
      printLatency("  split: 'in 889' -> 'out 888' (inside the program, the write included)", inside);
      std::printf("\n");
    }
    std::printf("  the board shows %d after the presses (%d expected: one digit a press)\n", fake.dataByte(DATA_PINS),
                (presses - 1) % 10);

    // The settle delays: the switch held down, so each delay ends in an instant press.
    session.waitUntil([] { return false; }, PRESS_GAP);
    fake.setSwitch(true);
    const std::size_t traceBefore = trace.size();
    const auto settle = measureWindow(session, window).program;
    int digits = 0;
    const std::string added = trace.textFrom(traceBefore);
    for (std::size_t at = added.find(" out 888 "); at != std::string::npos; at = added.find(" out 888 ", at + 1)) {
      ++digits;
    }
    // The settle delay is the driver's own, the same on every board: a figure with no goal here.
    printWindow(("(k) in the settle delays " + on + " (switch held)").c_str(), settle, "none, as on the other boards", true);
    std::printf("  %d digits written in the window (one per settle delay of about 1 s)\n", digits);
  }
  session.send("\x1b");
  session.waitExit(LONG);
  std::remove(tracePath.c_str());
  ::rmdir(directory);
  return result;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  auto mode = bench::TraceWatch::Mode::Inotify;
  std::vector<std::string> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--spin") {
      mode = bench::TraceWatch::Mode::Spin;
    } else {
      numbers.emplace_back(argv[i]);
    }
  }
  const double windowSeconds = !numbers.empty() ? std::atof(numbers[0].c_str()) : 5.0;
  const int presses = numbers.size() > 1 ? std::atoi(numbers[1].c_str()) : 30;
  std::printf("ledboard_idle: processor share while waiting, and press-to-board latency\n");
  std::printf("binary: %s; %u processors\n", LEDBOARD_BINARY, std::thread::hardware_concurrency());
  try {
    const double seconds = windowSeconds > 0 ? windowSeconds : 5.0;
    const int count = presses > 0 ? presses : 30;
    int result = bench::run(seconds, count, mode);
    std::printf("\n");
    result = std::max(result, bench::runRealPort(seconds, count, mode));
    std::printf("\n");
    result = std::max(result, bench::runGpio(seconds, count, mode));
    std::printf("\n");
    result = std::max(result, bench::runFirmata(seconds, count, mode));
    std::printf("\n");
    result = std::max(result, bench::runFirmata(seconds, count, mode, 1'000'000));
    return result;
  } catch (const std::exception& error) {
    std::printf("ledboard_idle: %s\n", error.what());
    return 1;
  }
}
