// The real ledboard's wiring check on the virtual board: its screen and keys on a terminal, S2
// pressed with Space, its lines for a script, and every way it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds LONG = 20s;

// Splits at each CR LF pair and drops the pair. Text after the last pair is left out, so "a", CR
// LF, "b" gives just "a", and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    found.push_back(text.substr(at, end - at));
  }
  return found;
}

// The bare variable names go in front of the caller's entries, so a test's own LEDBOARD_TRACE=...
// or LEDBOARD_CHECK_PACE=... comes later in the list than the bare name.
PtySession startCheck(PtyOptions options) {
  options.environment.insert(options.environment.begin(), {"LEDBOARD_PORT", "LEDBOARD_TRACE", "LEDBOARD_CHECK_PACE"});
  return PtySession(LEDBOARD_BINARY, {"--check"}, std::move(options));
}

TEST(LedboardCheck, TheScreenFollowsTheKeysAndCountsEachSpacePressOfS2) {
  TempDir dir;
  const std::string trace = dir.file("trace");
  PtySession s = startCheck({.environment = {"LEDBOARD_TRACE=" + trace}});
  ASSERT_TRUE(waitForCheckScreen(s, LONG)) << s.screenText();
  EXPECT_EQ(s.title(), "Right, Left step; P pauses; 0-7 hold a line; Esc ends; ledboard checking virtual");
  EXPECT_EQ(s.title().substr(0, 21), "Right, Left step; P p") << "the keys within what tmux's status line shows";
  // Holding D6 keeps it lit alone: no step follows however long it stays.
  s.send("6");
  // D6 is bit 6, so the value is 1 << 6 = 64 = 0x40. It is step 7 because D0 is step 1.
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(15) == " On the lines: 64  0x40  binary 01000000"; }, LONG))
      << s.screenText();
  // The rows below are compared once the screen has been quiet for 100 ms, so a step that went on
  // by itself would show.
  ASSERT_TRUE(s.waitQuiet(100ms, LONG));
  EXPECT_EQ(s.rowTextTrimmed(14), " Step 7 of 20: D6                                               held");
  EXPECT_EQ(s.rowTextTrimmed(10), " D6    LED D6 of the board drawn in the terminal                lit");
  EXPECT_EQ(s.rowTextTrimmed(16), " Should light: D6: LED D6 of the board drawn in the terminal");
  EXPECT_EQ(s.rowTextTrimmed(18), "               the digit shows 0 (segments a b c d e f)");
  EXPECT_EQ(s.cell(10, 2).fg, palette(14)) << "a lit line's row in yellow";
  EXPECT_EQ(s.cell(9, 2).fg, palette(15));
  // Right from D6 is D7; Left twice, D5.
  s.send(std::string("\x1b[C"));
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(15) == " On the lines: 128  0x80  binary 10000000"; }, LONG))
      << s.screenText();
  // Both Left keys go out in one write and must still count as two steps: from bit 7 past bit 6 to
  // bit 5, which is 32.
  s.send(std::string("\x1b[D\x1b[D"));
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(15) == " On the lines: 32  0x20  binary 00100000"; }, LONG))
      << s.screenText();
  EXPECT_TRUE(s.rowTextTrimmed(14).ends_with("paused"));
  s.send(" ");
  // Waiting for "released" here means the second Space is sent after the first press has ended, so
  // the two are separate presses.
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(20) == " S2 released, 1 press"; }, LONG)) << s.screenText();
  s.send(" ");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(20) == " S2 released, 2 presses"; }, LONG)) << s.screenText();
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  const std::vector<std::string> accesses = traceAccesses(trace);
  // front() and back() need an element, so an empty trace ends the test here. The first access is
  // a read of 889, before anything is written to 888.
  ASSERT_FALSE(accesses.empty());
  EXPECT_EQ(accesses.front(), "in 889 255");
  EXPECT_EQ(accesses.back(), "out 888 255") << "the lines left as the start screen leaves them";
}

TEST(LedboardCheck, WithOutputRedirectedItWritesALinePerStepForOneWalk) {
  TempDir dir;
  const std::string out = dir.file("out");
  PtySession s = startCheck({.environment = {"LEDBOARD_CHECK_PACE=10"}, .stdoutFile = out});
  // No key is sent, so status 0 shows that the check ends by itself after the last step.
  ASSERT_EQ(s.waitExit(LONG), 0);
  const std::vector<std::string> printed = lines(fileText(out));
  // One heading, 20 steps and one end line make 22, so printed[n] is step n. The pace of 10
  // appears in the heading as 0.010 s, so it counts milliseconds.
  ASSERT_EQ(printed.size(), 22U) << fileText(out);
  EXPECT_EQ(printed[0], "check of virtual: 20 steps of 0.010 s; S2 on Space or the mouse");
  EXPECT_EQ(printed[1],
            "step  1 of 20: D0          1 0x01 00000001; S2 released, 0 presses; D0: LED D0 of the board drawn in the "
            "terminal; LED D0 lit, the others dark; the digit shows 1 (segments b c)");
  EXPECT_EQ(printed[11],
            "step 11 of 20: digit 0     0 0x00 00000000; S2 released, 0 presses; every LED dark; the digit shows 0 "
            "(segments a b c d e f)");
  EXPECT_EQ(printed[21], "end: data lines left at 255 0xFF 11111111; S2 released, 0 presses");
}

class LedboardCheckEndings : public ::testing::TestWithParam<BoardEndingCase> {};

TEST_P(LedboardCheckEndings, TheTerminalIsRestoredAndTheLinesLeftAsTheModesLeaveThem) {
  TempDir dir;
  const std::string trace = dir.file("trace");
  // Hooks for the shared ending test. The startCounter hook just waits for the check's screen,
  // since --check needs no key to choose a mode.
  const BoardEndingSteps board{
      .start = [&](PtyOptions options) { return startCheck(std::move(options)); },
      .startCounter = [&](PtySession& s) { ASSERT_TRUE(waitForCheckScreen(s, LONG)) << s.screenText(); },
      .whileUp = nullptr,
      .givenBack =
          [&](const PtySession&) {
            const std::vector<std::string> accesses = traceAccesses(trace);
            // A failure here returns from the lambda alone, which is enough to keep back() off an
            // empty vector.
            ASSERT_FALSE(accesses.empty());
            // A signal ends it where it stands, as it ends the modes; every other exit puts 255 back.
            if (GetParam().signal == 0) {
              EXPECT_EQ(accesses.back(), "out 888 255");
            }
          }};
  expectTheEndingGivesTheBoardBack(GetParam(),
                                   {.environment = {"LEDBOARD_TRACE=" + trace, "LEDBOARD_CHECK_PACE=20"}},
                                   dir.file("input"), board);
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, LedboardCheckEndings, ::testing::ValuesIn(CHECK_ENDINGS), boardEndingName);

}  // namespace
}  // namespace e2e
