#include "platform/wait.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/signals.h"
#include "support/fake_board.h"
#include "support/fake_clock.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_.data()), 0); }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int readEnd() const { return fds_[0]; }
  void fill() const { ASSERT_EQ(::write(fds_[1], "x", 1), 1); }

 private:
  std::array<int, 2> fds_{-1, -1};
};

enum class BoardKind { NONE, POLLED, REPORTING };

// How long the one sleep lasts, from the deadline and the board; the fake clock shows it.
TEST(Wait, SleepsUntilTheEarliestOfDeadlineBoardAndTheLongestSleep) {
  struct Case {
    const char* name;
    std::optional<nanoseconds> deadline;  // from now
    BoardKind board;
    std::optional<nanoseconds> timedChange;  // from now
    nanoseconds slept;
    bool boardWoken;
    bool deadlinePassed;
  } const cases[] = {
      {"a deadline alone", 250ms, BoardKind::NONE, {}, 250ms, false, true},
      {"no deadline: the longest sleep", {}, BoardKind::NONE, {}, LONGEST_SLEEP, false, false},
      {"a board that is polled", 250ms, BoardKind::POLLED, {}, SWITCH_POLL_INTERVAL, true, false},
      {"a reporting board with nothing timed", {}, BoardKind::REPORTING, {}, LONGEST_SLEEP, false, false},
      {"a reporting board's timed change", 500ms, BoardKind::REPORTING, 300ms, 300ms, true, false},
      {"a deadline before the timed change", 100ms, BoardKind::REPORTING, 300ms, 100ms, false, true},
      {"a timed change already due", {}, BoardKind::REPORTING, -5ms, 0ns, true, false},
      {"a deadline already past", -1ms, BoardKind::NONE, {}, 0ns, false, true},
  };
  for (const Case& c : cases) {
    testsupport::FakeClock clock;
    clock.advance(1h);
    std::vector<nanoseconds> naps;
    clock.onNap = [&naps](nanoseconds duration) { naps.push_back(duration); };
    testsupport::FakeBoard board;
    board.reports = c.board == BoardKind::REPORTING;
    const nanoseconds start = clock.monotonic();
    if (c.timedChange) {
      board.timedChange = [at = start + *c.timedChange] { return std::optional<nanoseconds>(at); };
    }
    Wait wait(clock);
    const std::optional<nanoseconds> deadline =
        c.deadline ? std::optional<nanoseconds>(start + *c.deadline) : std::nullopt;
    WaitSources sources;
    const std::size_t caller = sources.add({-1, deadline});
    const std::optional<std::size_t> boardPlace =
        c.board == BoardKind::NONE ? std::nullopt : std::optional<std::size_t>(sources.add(boardSource(board, clock)));
    const WakeReason woken = wait.until(sources);
    EXPECT_EQ(naps, std::vector<nanoseconds>{c.slept}) << c.name;
    EXPECT_EQ(boardPlace && woken.woke(*boardPlace), c.boardWoken) << c.name;
    EXPECT_EQ(woken.dueAt(caller), c.deadlinePassed) << c.name;
    EXPECT_FALSE(woken.signal) << c.name;
  }
}

// Every source's moment counts, whichever place it has; only those passed are told due.
TEST(Wait, TheEarliestSourceEndsTheSleepAndOnlyThePassedAreDue) {
  testsupport::FakeClock clock;
  std::vector<nanoseconds> naps;
  clock.onNap = [&naps](nanoseconds duration) { naps.push_back(duration); };
  Wait wait(clock);
  WaitSources sources;
  const std::size_t late = sources.add({-1, 300ms});
  const std::size_t none = sources.add({-1, std::nullopt});
  const std::size_t early = sources.add({-1, 100ms});
  const std::size_t alsoEarly = sources.add({-1, 100ms});
  const WakeReason woken = wait.until(sources);
  EXPECT_EQ(naps, std::vector<nanoseconds>{100ms});
  EXPECT_FALSE(woken.dueAt(late));
  EXPECT_FALSE(woken.woke(none));
  EXPECT_TRUE(woken.dueAt(early));
  EXPECT_TRUE(woken.dueAt(alsoEarly));
  EXPECT_EQ(woken.readable, 0U) << "no source has a descriptor";
}

// A board that reports its changes through a descriptor.
class EventBoard final : public Board {
 public:
  explicit EventBoard(int fd) : fd_(fd) {}
  void writeData(std::uint8_t) override {}
  std::uint8_t readStatus() override { return STATUS_RELEASED; }
  bool reportsSwitchChanges() const override { return true; }
  int eventFd() const override { return fd_; }

 private:
  int fd_;
};

TEST(Wait, SaysWhichDescriptorWokeIt) {
  struct Case {
    const char* name;
    bool inputReady;
    bool boardReady;
  } const cases[] = {
      {"the input", true, false},
      {"the board's event", false, true},
      {"both", true, true},
  };
  for (const Case& c : cases) {
    Pipe input;
    Pipe events;
    if (c.inputReady) {
      input.fill();
    }
    if (c.boardReady) {
      events.fill();
    }
    EventBoard board(events.readEnd());
    RealClock clock;
    Wait wait(clock);
    const nanoseconds before = clock.monotonic();
    WaitSources sources;
    const std::size_t caller = sources.add({-1, before + 30s});
    const std::size_t inputPlace = sources.add({input.readEnd(), std::nullopt});
    const std::size_t boardPlace = sources.add(boardSource(board, clock));
    const WakeReason woken = wait.until(sources);
    EXPECT_LT(clock.monotonic() - before, 20s) << c.name;  // only a bound far below the deadline
    EXPECT_EQ(woken.readableAt(inputPlace), c.inputReady) << c.name;
    EXPECT_EQ(woken.woke(boardPlace), c.boardReady) << c.name;
    EXPECT_FALSE(woken.woke(caller)) << c.name;
  }
}

// A watch is slept on beside every sleep's own sources: its descriptor or its moment wakes the
// sleep and its handler runs, whose throw ends the sleeper; a sleep it did not wake leaves it be,
// and once cleared it is watched no more.
TEST(Wait, AWatchWakesEverySleepAndItsHandlerMayEndTheSleeper) {
  struct Stop {};
  Pipe keys;
  RealClock clock;
  Wait wait(clock);
  int handled = 0;
  std::optional<nanoseconds> watchDue;
  wait.setWatch({[&] { return WaitSource{keys.readEnd(), watchDue}; }, [&] {
                   ++handled;
                   throw Stop{};
                 }});
  WaitSources sources;
  const nanoseconds before = clock.monotonic();
  sources.add({-1, before + 5ms});
  (void)wait.until(sources);
  EXPECT_EQ(handled, 0) << "neither its descriptor nor its moment woke that sleep";
  keys.fill();
  WaitSources longer;
  longer.add({-1, clock.monotonic() + 30s});
  EXPECT_THROW((void)wait.until(longer), Stop);
  EXPECT_EQ(handled, 1);
  EXPECT_LT(clock.monotonic() - before, 20s);
  // Its moment alone, with the descriptor unreadable.
  Pipe quiet;
  wait.setWatch({[&] { return WaitSource{quiet.readEnd(), clock.monotonic() + 2ms}; }, [&] { ++handled; }});
  (void)wait.until(longer);
  EXPECT_EQ(handled, 2);
  EXPECT_LT(clock.monotonic() - before, 20s);
  wait.setWatch({});
  WaitSources shortly;
  shortly.add({-1, clock.monotonic() + 2ms});
  (void)wait.until(shortly);
  EXPECT_EQ(handled, 2) << "watched after it was cleared";
}

TEST(Wait, ARealDeadlineWithNothingReadyIsTheOnlyReason) {
  Pipe input;
  RealClock clock;
  Wait wait(clock);
  const nanoseconds before = clock.monotonic();
  WaitSources sources;
  const std::size_t caller = sources.add({-1, before + 5ms});
  sources.add({input.readEnd(), std::nullopt});
  const WakeReason woken = wait.until(sources);
  EXPECT_GE(clock.monotonic() - before, 5ms);
  EXPECT_EQ(woken.due, std::uint32_t{1} << caller);
  EXPECT_EQ(woken.readable, 0U);
}

// Signals are serviced by the wait itself, once, and only when a service is there to take them.
TEST(Wait, AResizeWakesItAndIsServicedBeforeItReturns) {
  installSignalHandlers();
  RealClock clock;
  Wait wait(clock);
  const auto shortly = [&clock] {
    WaitSources sources;
    sources.add({-1, clock.monotonic() + 5ms});
    return sources;
  };
  ::raise(SIGWINCH);
  EXPECT_TRUE(wait.until(shortly()).dueAt(0)) << "no service: the signal waits";

  std::vector<PendingSignals> serviced;
  wait.setSignalService([&serviced](const PendingSignals& pending) { serviced.push_back(pending); });
  const nanoseconds before = clock.monotonic();
  WaitSources longWait;
  longWait.add({-1, before + 30s});
  const WakeReason woken = wait.until(longWait);
  EXPECT_LT(clock.monotonic() - before, 20s);
  EXPECT_TRUE(woken.signal);
  ASSERT_EQ(serviced.size(), 1U);
  EXPECT_TRUE(serviced[0].resized);
  EXPECT_FALSE(wait.serviceSignals()) << "taken once";
  EXPECT_TRUE(wait.until(shortly()).dueAt(0)) << "the wake descriptor was emptied";

  wait.setSignalService(nullptr);
  ::raise(SIGWINCH);
  EXPECT_TRUE(wait.until(shortly()).dueAt(0)) << "a service cleared takes nothing";
  EXPECT_EQ(serviced.size(), 1U);
  takePendingSignals();
}

// A board whose device sends on its own, on a pipe: what it takes, and how often it was asked.
class SendingBoard final : public Board {
 public:
  explicit SendingBoard(int fd) : fd_(fd) {}
  void writeData(std::uint8_t) override {}
  std::uint8_t readStatus() override { return STATUS_RELEASED; }
  int arrivalFd() const override { return fd_; }
  bool takeArrivals() override {
    ++takes;
    char bytes[64];
    const ssize_t got = ::read(fd_, bytes, sizeof bytes);
    if (got > 0) taken += static_cast<std::size_t>(got);
    return got != 0;  // the end of the stream: the device is gone
  }
  int takes = 0;
  std::size_t taken = 0;

 private:
  int fd_;
};

// The board's arrivals are taken in a sleep that does not wait on the board, which sleeps on to
// its own deadline; a device gone is left out rather than woken for without end; and a source
// of the caller's still ends the sleep.
TEST(Wait, TakesTheBoardsArrivalsInEverySleepAndSleepsOn) {
  RealClock clock;
  Wait wait(clock);
  std::array<int, 2> device{};
  ASSERT_EQ(::pipe(device.data()), 0);
  SendingBoard board(device[0]);
  const ArrivalsTaken taking(wait, board);
  WaitSources sources;
  const std::size_t deadline = sources.add({-1, clock.monotonic() + 150ms});
  std::thread sender([&] {
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(::write(device[1], "abc", 3), 3);
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(::write(device[1], "de", 2), 2);
  });
  const WakeReason woken = wait.until(sources);
  sender.join();
  EXPECT_TRUE(woken.dueAt(deadline)) << "the arrivals alone did not end the sleep";
  EXPECT_EQ(board.taken, 5U);

  ::close(device[1]);  // gone: its descriptor is readable for ever
  WaitSources later;
  const std::size_t until = later.add({-1, clock.monotonic() + 100ms});
  EXPECT_TRUE(wait.until(later).dueAt(until));
  EXPECT_EQ(board.takes, 3) << "a device gone was asked once, not woken for without end";

  Pipe key;
  key.fill();
  WaitSources withKey;
  withKey.add({-1, clock.monotonic() + 1s});
  const std::size_t keys = withKey.add({key.readEnd(), std::nullopt});
  const auto start = clock.monotonic();
  EXPECT_TRUE(wait.until(withKey).readableAt(keys));
  EXPECT_LT(clock.monotonic() - start, 500ms);
  ::close(device[0]);
}

}  // namespace
}  // namespace platform
