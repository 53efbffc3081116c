#include "console/input/keyboard.h"

#include "console/input/key_wait.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/screen/text_screen.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "runtime/run_time_error.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"

namespace console {
namespace {

using namespace std::chrono_literals;

// A terminal whose input arrives when the test says.
class ScriptedTerminal final : public TerminalIo {
 public:
  void write(std::string_view bytes) override { written += bytes; }
  std::string readAvailable() override {
    std::string bytes;
    bytes.swap(pending);
    return bytes;
  }
  std::optional<TerminalSize> size() override { return TerminalSize{}; }
  int inputFd() const override { return -1; }
  std::string pending;
  std::string written;
};

TEST(KeyStrings, ClassifyEveryPairAsTheTwoReadsReturnIt) {
  struct Case {
    KeyPair pair;
    std::string full;
    std::string shortForm;
  } const cases[] = {
      {{'c', 46}, "c", "c"},
      {{27, 1}, "\x1b", "\x1b"},
      {{0, 0}, std::string("\0\0", 2), std::string(1, '\0')},      // the break entry
      {{0, 67}, std::string("\0C", 2), std::string(1, '\0')},      // F9 is no "C"
      {{224, 72}, std::string("\0H", 2), std::string(1, '\0')},    // the cursor block's Up
      {{240, 72}, std::string("\0H", 2), std::string(1, '\0')},
      {{224, 0}, "\xe0", "\xe0"},                                   // alpha typed as a character
      {{0, 27}, std::string("\0\x1b", 2), std::string(1, '\0')},   // scan code 27 is no Esc
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fullKeyString(c.pair), c.full) << int{c.pair.character} << "," << int{c.pair.scanCode};
    EXPECT_EQ(shortKeyString(c.pair), c.shortForm) << int{c.pair.character} << "," << int{c.pair.scanCode};
  }
}

TEST(TerminalKeyboard, KeysComeOutOldestFirstInEachReadsForm) {
  testsupport::FakeClock clock;
  ScriptedTerminal terminal;
  TerminalKeyboard keyboard(terminal, clock, TerminalInput::forTerminal("xterm-256color"));
  platform::Wait wait(clock);
  KeyWait keys(keyboard, wait);
  EXPECT_EQ(keys.pollKey(), "");
  terminal.pending = "ab\x1b[A\x1b[20~d";
  EXPECT_EQ(keys.pollKey(), "a");
  terminal.pending = "e";  // typed later: stays behind the earlier keys
  EXPECT_EQ(keys.waitKey(std::nullopt, std::source_location::current()), "b");
  EXPECT_EQ(keys.pollKey(), std::string("\0H", 2));
  EXPECT_EQ(keys.waitKey(std::nullopt, std::source_location::current()), std::string(1, '\0'));
  EXPECT_EQ(keys.pollKey(), "d");
  EXPECT_EQ(keys.pollKey(), "e");
  EXPECT_EQ(keys.pollKey(), "");
}

TEST(TerminalKeyboard, ALoneEscIsAKeyAfterItsWaitAndNeverBlocksPollKey) {
  testsupport::FakeClock clock;
  ScriptedTerminal terminal;
  TerminalKeyboard keyboard(terminal, clock, TerminalInput::forTerminal("xterm-256color"));
  platform::Wait wait(clock);
  KeyWait keys(keyboard, wait);
  terminal.pending = "\x1b";
  EXPECT_EQ(keys.pollKey(), "");
  clock.advance(10ms);
  terminal.pending = "[B";  // the rest of a sequence arriving in time joins it
  EXPECT_EQ(keys.pollKey(), std::string("\0P", 2));
  terminal.pending = "\x1b";
  EXPECT_EQ(keys.pollKey(), "");
  keys.awaitInput(clock.monotonic() + 1s, nullptr);  // wakes when the Esc's wait is over
  EXPECT_LE(clock.monotonic(), 10ms + 25ms);
  EXPECT_EQ(keys.pollKey(), "\x1b");
}

TEST(TerminalKeyboard, MouseReportsAreNeverKeys) {
  testsupport::FakeClock clock;
  ScriptedTerminal terminal;
  std::vector<MouseEvent> mice;
  TerminalKeyboard keyboard(terminal, clock, TerminalInput::forTerminal("xterm-256color"),
                            {.arrival = {}, .mouse = [&mice](const MouseEvent& event) { mice.push_back(event); }});
  platform::Wait wait(clock);
  KeyWait keys(keyboard, wait);
  terminal.pending = std::string("\x1b[M") + char(32) + char(33 + 90) + char(33 + 10) + "x" +
                     std::string("\x1b[M") + char(35) + char(33 + 90) + char(33 + 10);
  EXPECT_EQ(keys.pollKey(), "x");
  EXPECT_EQ(keys.pollKey(), "");
  ASSERT_EQ(mice.size(), 2U);
  EXPECT_TRUE(mice[0].pressed);
  EXPECT_EQ(mice[0].column, 91);
  EXPECT_EQ(mice[0].row, 11);
  EXPECT_FALSE(mice[1].pressed);
}

TEST(TerminalKeyboard, DiscardingTakesEverythingTypedSoFar) {
  testsupport::FakeClock clock;
  ScriptedTerminal terminal;
  TerminalKeyboard keyboard(terminal, clock, TerminalInput::forTerminal("xterm-256color"));
  platform::Wait wait(clock);
  KeyWait keys(keyboard, wait);
  terminal.pending = "abc";
  EXPECT_EQ(keys.pollKey(), "a");
  terminal.pending = "d";
  keys.discard();
  EXPECT_EQ(keys.pollKey(), "");
}

// The queue holds the PC buffer's 15 keys: the oldest are kept in order, a key struck past them
// is dropped with the bell (once for a burst, again after the bell's interval), and an Esc typed
// once the program has taken a key is kept behind the rest.
TEST(TerminalKeyboard, AFullTypeAheadDropsTheKeysPastItWithTheBell) {
  testsupport::FakeClock clock;
  ScriptedTerminal terminal;
  std::string arrivals;
  TerminalKeyboard keyboard(terminal, clock, TerminalInput::forTerminal("xterm-256color"),
                            {.arrival = [&arrivals](const KeyString& key) { arrivals += key; }, .mouse = {}});
  platform::Wait wait(clock);
  KeyWait keys(keyboard, wait);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  terminal.pending = alphabet;
  EXPECT_EQ(keys.pollKey(), "a");
  EXPECT_EQ(terminal.written, "\a");
  EXPECT_EQ(arrivals, alphabet) << "the arrival listener hears every key struck";
  terminal.pending = "XY";  // one place is free again: X takes it, Y is dropped; no bell so soon
  clock.advance(FULL_QUEUE_BELL_INTERVAL - 1ms);
  EXPECT_EQ(keys.pollKey(), "b");
  EXPECT_EQ(terminal.written, "\a");
  terminal.pending = "ZW";  // Z takes the place freed, W is dropped: the bell again, its interval over
  clock.advance(1ms);
  EXPECT_EQ(keys.pollKey(), "c");
  EXPECT_EQ(terminal.written, "\a\a");
  terminal.pending = "\x1b";
  EXPECT_EQ(keys.pollKey(), "d");
  clock.advance(ESCAPE_WAIT_TIME);  // the Esc's own wait
  std::string kept;
  for (KeyString key = keys.pollKey(); !key.empty(); key = keys.pollKey()) {
    kept += key;
  }
  EXPECT_EQ(kept, "efghijklmnoXZ\x1b");
  terminal.pending = alphabet;
  keys.discard();  // what is thrown away rings no bell
  EXPECT_EQ(terminal.written, "\a\a");
  EXPECT_EQ(keys.pollKey(), "");
}

class PipeInput {
 public:
  explicit PipeInput(const std::string& bytes) {
    EXPECT_EQ(pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds_[1]);
  }
  ~PipeInput() { close(fds_[0]); }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST(StreamKeyboard, OneByteAsItStandsPerReadAndTheTwoEndsOfInput) {
  testsupport::FakeClock clock;
  platform::Wait wait(clock);
  {
    PipeInput input(std::string("c\r\n\0\xff", 5));
    StreamKeyboard keyboard(input.fd());
    KeyWait keys(keyboard, wait);
    // A stream's read waits for its byte whatever the deadline.
    EXPECT_EQ(keys.waitKey(clock.monotonic() - 1s, std::source_location::current()), "c");
    for (const std::string& expected : {std::string("\r"), std::string("\n"), std::string(1, '\0'), std::string("\xff")}) {
      EXPECT_EQ(keys.pollKey(), expected);
    }
    EXPECT_THROW(keys.pollKey(), runtime::NormalEnd);
  }
  {
    PipeInput input("");
    StreamKeyboard keyboard(input.fd());
    KeyWait keys(keyboard, wait);
    const std::source_location here = std::source_location::current();
    try {
      keys.waitKey(std::nullopt, here);
      FAIL();
    } catch (const runtime::RunTimeError& error) {
      EXPECT_EQ(error.errorNumber, runtime::ERROR_INPUT_PAST_END);
      EXPECT_EQ(error.location, runtime::locationOf(here)) << "the caller's statement, not the keyboard's";
    }
  }
}

TEST(StreamKeyboard, ItsWaitForInputWakesForAResize) {
  platform::installSignalHandlers();
  int fds[2] = {-1, -1};
  ASSERT_EQ(pipe(fds), 0);  // the writer stays open: standard input with nothing to give yet
  platform::RealClock clock;
  StreamKeyboard keyboard(fds[0]);
  platform::Wait wait(clock);
  KeyWait keys(keyboard, wait);
  int serviced = 0;
  wait.setSignalService([&serviced](const platform::PendingSignals&) { ++serviced; });
  ::raise(SIGWINCH);
  const auto before = clock.monotonic();
  const platform::WakeReason woken = keys.awaitInput(before + 30s, nullptr);
  EXPECT_LT(clock.monotonic() - before, 20s);  // only a bound far below the deadline
  EXPECT_TRUE(woken.signal);
  EXPECT_EQ(woken.readable, 0U);
  EXPECT_EQ(serviced, 1);
  close(fds[0]);
  close(fds[1]);
}

// A non-blocking standard input with nothing yet: the read sleeps on its descriptor, whatever
// the deadline, and a resize that came before is serviced first.
TEST(StreamKeyboard, ANonBlockingInputWithNothingYetSleepsOnItsDescriptorUntilTheByte) {
  platform::installSignalHandlers();
  int fds[2] = {-1, -1};
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  platform::RealClock clock;
  platform::Wait wait(clock);
  std::vector<char> serviced;
  wait.setSignalService([&serviced](const platform::PendingSignals&) { serviced.push_back('r'); });
  int reads = 0;
  StreamKeyboard keyboard(fds[0], {.arrival = [&reads, &serviced](const KeyString&) {
                                     ++reads;
                                     serviced.push_back('k');
                                   },
                                   .mouse = {}});
  KeyWait keys(keyboard, wait);
  ::raise(SIGWINCH);
  std::thread typist([&fds] {
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(::write(fds[1], "k", 1), 1);
  });
  EXPECT_EQ(keys.waitKey(clock.monotonic(), std::source_location::current()), "k");
  typist.join();
  EXPECT_EQ(serviced, (std::vector<char>{'r', 'k'}));
  EXPECT_EQ(reads, 1);
  close(fds[0]);
  close(fds[1]);
}

// A blocking standard input with nothing yet (a pipe held open): the read waits in the one wait,
// so a resize that comes meanwhile is serviced at once, not once the byte has come.
TEST(StreamKeyboard, ABlockingInputWithNothingYetWaitsInTheOneWait) {
  platform::installSignalHandlers();
  int fds[2] = {-1, -1};
  ASSERT_EQ(pipe(fds), 0);
  platform::RealClock clock;
  platform::Wait wait(clock);
  std::vector<char> seen;
  wait.setSignalService([&seen](const platform::PendingSignals&) { seen.push_back('r'); });
  StreamKeyboard keyboard(fds[0], {.arrival = [&seen](const KeyString&) { seen.push_back('k'); }, .mouse = {}});
  KeyWait keys(keyboard, wait);
  const pthread_t reader = pthread_self();
  std::thread typist([&fds, reader] {
    std::this_thread::sleep_for(50ms);
    pthread_kill(reader, SIGWINCH);  // to the reader, whose read it would otherwise restart
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(::write(fds[1], "k", 1), 1);
  });
  EXPECT_EQ(keys.waitKey(std::nullopt, std::source_location::current()), "k");
  typist.join();
  EXPECT_EQ(seen, (std::vector<char>{'r', 'k'}));
  close(fds[0]);
  close(fds[1]);
}

// The wait outlives the console: once the console is gone, a resize finds no service to call.
TEST(Console, ItsSignalServiceLeavesTheWaitWithIt) {
  platform::installSignalHandlers();
  testsupport::FakeClock clock;
  platform::Wait wait(clock);
  testsupport::FakeKeyboard keyboard(clock);
  TextScreen screen;
  {
    Console console(screen, keyboard, wait);
    ::raise(SIGWINCH);
    EXPECT_TRUE(wait.serviceSignals()) << "the living console takes the resize";
  }
  ::raise(SIGWINCH);
  EXPECT_FALSE(wait.serviceSignals());
  platform::takePendingSignals();
}

// The frame's pause before its key wait: the whole time passes in the one wait, and a key typed
// meanwhile is kept for the reads (the frame throws it away itself).
TEST(Console, SleepsForTheTimeItIsGivenKeepingTheKeysTypedMeanwhile) {
  using namespace std::chrono_literals;
  testsupport::FakeClock clock;
  platform::Wait wait(clock);
  testsupport::FakeKeyboard keyboard(clock);
  keyboard.type("x", 40ms);
  TextScreen screen;
  Console console(screen, keyboard, wait);
  console.sleepFor(150ms);
  EXPECT_EQ(clock.monotonic(), 150ms);
  EXPECT_EQ(console.pollKey(), "x");
}

}  // namespace
}  // namespace console
