/*
 * Tests how a program run ends: runProgram calls the main sequence, catches what it throws, and
 * turns that into an exit code and a series of console calls. The console doubles record or count
 * those calls, so nothing is written, slept or waited for. A run-time error writes a report and,
 * when neither input nor output is redirected, waits for a key before the console is restored.
 * Later tests let that wait itself end the program or lose the terminal, and check the texts of
 * failure lines and locations.
 */
#include "runtime/program_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <csignal>
#include <new>
#include <string>
#include <vector>

namespace runtime {
namespace {

// Records what the frame asks of the console, in order.
class RecordingConsole final : public FrameConsole {
 public:
  void writeReport(std::string_view bytes) override { events.push_back("write:" + std::string(bytes)); }
  void discardKeys() override { events.emplace_back("discard"); }
  void waitAnyKey() override { events.emplace_back("wait"); }
  void sleepFor(std::chrono::nanoseconds duration) override {
    // The pause is recorded as text in whole milliseconds and not slept, so the tests can compare
    // it without taking that time.
    events.push_back("sleep:" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + "ms");
  }
  void restore() override { events.emplace_back("restore"); }
  std::vector<std::string> events;
};

// The location prints as two groups of four hexadecimal digits, so {0x1A2B, 0x00C3} reads
// 1A2B:00C3 with its leading zeros kept.
const std::string REPORT_62 = "\r\nInput past end of file in module LEDBOARD at address 1A2B:00C3\r\n";

struct EndingCase {
  const char* name;
  std::function<void()> mainSequence;
  // The first member is for input and the second for output, as the case names show.
  Redirection redirection;
  int exitCode;
  std::vector<std::string> events;
};

TEST(ProgramFrame, EachEndingWritesWhatItShouldAndRestores) {
  const auto fail62 = [] { throw RunTimeError{ERROR_INPUT_PAST_END, {0x1A2B, 0x00C3}}; };
  // An error leads to the key prompt only with both ends on the console; one redirected end is
  // enough to leave just the report. A lost terminal gives 128 plus the signal number, 129 with
  // SIGHUP being 1, and writes nothing.
  const EndingCase cases[] = {
      {"normal end", [] { endProgram(); }, {false, false}, 0, {"restore"}},
      {"normal end, redirected", [] { endProgram(); }, {true, true}, 0, {"restore"}},
      {"error, both on the console", fail62, {false, false}, 255,
       {"write:" + REPORT_62, "write:\r\n", "write:Press any key to return to system", "sleep:150ms", "discard", "wait",
        "discard", "write:\r\n", "restore"}},
      {"error, input redirected", fail62, {true, false}, 255, {"write:" + REPORT_62, "restore"}},
      {"error, output redirected", fail62, {false, true}, 255, {"write:" + REPORT_62, "restore"}},
      {"error, both redirected", fail62, {true, true}, 255, {"write:" + REPORT_62, "restore"}},
      {"terminal lost", [] { throw TerminalLost{}; }, {false, false}, 128 + SIGHUP, {"restore"}},
      {"terminal failed", [] { throw TerminalFailed{EBADF, true}; }, {false, false}, 1, {"restore"}},
  };
  for (const EndingCase& c : cases) {
    // A new console for each case, so its events start empty and can be compared as a whole.
    RecordingConsole console;
    EXPECT_EQ(runProgram(console, c.redirection, c.mainSequence), c.exitCode) << c.name;
    EXPECT_EQ(console.events, c.events) << c.name;
  }
}

TEST(ProgramFrame, KeyWaitPausesFirstSoThatKeysHeldDoNotDismissTheReport) {
  RecordingConsole console;
  runProgram(console, {}, [] { raiseRunTimeError(ERROR_OVERFLOW); });
  const auto prompt = std::find(console.events.begin(), console.events.end(), "write:Press any key to return to system");
  ASSERT_NE(prompt, console.events.end());
  // Guards the two indexed reads below, which need at least two events after the prompt.
  ASSERT_LT(prompt + 2, console.events.end());
  EXPECT_EQ(prompt[1], "sleep:150ms") << "no pause between the prompt and the keys thrown away";
  EXPECT_EQ(prompt[2], "discard");
}

TEST(ProgramFrame, AnEndingDuringTheKeyWaitStillRestoresAndReturns255) {
  class EndingConsole final : public FrameConsole {
   public:
    void writeReport(std::string_view) override {}
    void discardKeys() override {}
    void sleepFor(std::chrono::nanoseconds) override {}
    // Throws the normal end from inside the error's own key wait. The exit code must stay 255, not
    // become the 0 of a normal end.
    void waitAnyKey() override { endProgram(); }  // e.g. the input ran out
    void restore() override { ++restores; }
    int restores = 0;
  } console;
  EXPECT_EQ(runProgram(console, {}, [] { raiseRunTimeError(ERROR_OVERFLOW); }), 255);
  // Exactly one: the second ending must neither skip the restore nor run it twice.
  EXPECT_EQ(console.restores, 1);
}

TEST(ProgramFrame, TheTerminalLostDuringTheKeyWaitEndsAsAHangUp) {
  class LosingConsole final : public FrameConsole {
   public:
    void writeReport(std::string_view) override {}
    void discardKeys() override {}
    void sleepFor(std::chrono::nanoseconds) override {}
    // Unlike a normal end at this point, a lost terminal replaces the error's 255 with 129.
    void waitAnyKey() override { throw TerminalLost{}; }
    void restore() override { ++restores; }
    int restores = 0;
  } console;
  EXPECT_EQ(runProgram(console, {}, [] { raiseRunTimeError(ERROR_OVERFLOW); }), 128 + SIGHUP);
  EXPECT_EQ(console.restores, 1);
}

TEST(ProgramFrame, ATerminalThatFailsOtherThanByHangingUpIsNamedOnOneLine) {
  TerminalFailureLine line;
  // The flag picks the verb, true for a failed write and false for a failed read; the text in
  // brackets comes from the errno value.
  EXPECT_EQ(terminalFailureLine({EBADF, true}, line),
            "ledboard: cannot write to the terminal (Bad file descriptor); run ledboard with a terminal "
            "it can read and write\n");
  EXPECT_EQ(terminalFailureLine({EINVAL, false}, line),
            "ledboard: cannot read from the terminal (Invalid argument); run ledboard with a terminal "
            "it can read and write\n");
}

TEST(ProgramFrame, ExhaustedMemoryWhileRunningIsOutOfStringSpace) {
  RecordingConsole console;
  EXPECT_EQ(runProgram(console, {true, true}, [] { throw std::bad_alloc(); }), 255);
  // Must stop the test here, since calling front() on an empty vector is undefined.
  ASSERT_FALSE(console.events.empty());
  // A match at position 0 makes this a prefix check; the address after it is left open because the
  // throw carries no location.
  EXPECT_EQ(console.events.front().rfind("write:\r\nOut of string space in module LEDBOARD at address ", 0), 0U);
}

TEST(ErrorMessages, LocationIsAlwaysNineCharacters) {
  // Four digits, a colon and four digits make nine characters, with small values padded by zeros.
  EXPECT_EQ(formatLocation({0, 0}), "0000:0000");
  EXPECT_EQ(formatLocation({0xABCD, 0x0012}), "ABCD:0012");
  EXPECT_EQ(formatLocation({0xFFFF, 0xFFFF}), "FFFF:FFFF");
  EXPECT_EQ(MODULE_NAME, std::string("LEDBOARD"));
  EXPECT_EQ(std::string(MODULE_NAME).size(), 8U);
}

}  // namespace
}  // namespace runtime
