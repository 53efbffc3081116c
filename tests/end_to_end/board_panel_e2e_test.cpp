// The virtual board's panel on the real program: what it shows beside the screen, the mouse on
// its switch, and how it follows the terminal's size.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "console/panel/board_panel.h"
#include "panel_view.h"
#include "pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may be slow to start the program; a passing test never waits this.
constexpr std::chrono::milliseconds LONG = 20s;

PtySession startLedboard(int columns, int rows) {
  return PtySession(LEDBOARD_BINARY, {}, {.cols = columns, .rows = rows, .environment = {"LEDBOARD_PORT"}});
}

void startCounter(PtySession& session) {
  ASSERT_TRUE(session.waitForText("PRESS THE C KEY", LONG));
  session.send("c");
  ASSERT_TRUE(session.waitForText("COUNTER PROGRAM", LONG));
}

TEST(BoardPanelOnTheTerminal, ShowsEachCounterValueAndTheSwitchLetGoInTheSettleDelay) {
  PtySession session = startLedboard(110, 30);
  const PanelView panel(session);
  ASSERT_TRUE(panel.placed());
  // The start screen's 255: every line high, the digit blank.
  ASSERT_TRUE(session.waitUntil([&] { return shows(panel, 255, "", "11111111"); }, LONG))
      << session.screenText();
  EXPECT_TRUE(contains(session.output(), MOUSE_ON));
  startCounter(session);
  for (int value = 0; value <= 4; ++value) {
    // Space typed as a held key repeats: each one holds S2 down a quarter second from the moment
    // it arrives, so the press counts once the settle delay is over.
    const auto shown = [&] { return shows(panel, value, DIGITS[value].segments, DIGITS[value].leds); };
    for (int repeat = 0; repeat < 100 && !shown(); ++repeat) {
      session.send(" ");
      session.waitUntil(shown, std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shown()) << "value " << value << "\n" << session.screenText();
    // Let go: the press ends during the settle delay and the panel shows it then.
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.waitUntil([&] { return session.output().find("released", mark) != std::string::npos; }, LONG))
        << value;
  }
  EXPECT_TRUE(blankOutside(session, panel.at()));
}

TEST(BoardPanelOnTheTerminal, ASpacePressAtTheStartScreenShowsAndEndsWithNoFurtherKey) {
  PtySession session = startLedboard(120, 30);
  ASSERT_TRUE(session.waitForText("PRESS THE R KEY", LONG)) << session.screenText();
  const PanelView panel(session);
  ASSERT_TRUE(panel.placed());
  session.send(" ");
  ASSERT_TRUE(session.waitUntil([&] { return contains(panel.switchLine(), "PRESSED"); }, LONG)) << panel.switchLine();
  // The menu still waits for its key; the panel lets go of S2 when the press runs out.
  EXPECT_TRUE(session.waitUntil([&] { return contains(panel.switchLine(), "released"); }, 3s)) << panel.switchLine();
}

TEST(BoardPanelOnTheTerminal, AMouseHeldOnS2CountsOnOncePerSettleDelayUntilReleased) {
  PtySession session = startLedboard(110, 30);
  const PanelView panel(session);
  ASSERT_TRUE(panel.placed());
  startCounter(session);
  ASSERT_TRUE(contains(panel.switchLine(), "S2")) << panel.switchLine();
  const auto pressed = std::chrono::steady_clock::now();
  session.send(panel.mouseOnSwitch(true));
  ASSERT_TRUE(session.waitUntil([&] { return shownValue(panel) == 2; }, LONG)) << session.screenText();
  EXPECT_TRUE(contains(panel.switchLine(), "PRESSED")) << panel.switchLine();
  session.send(panel.mouseOnSwitch(false));
  ASSERT_TRUE(session.waitUntil([&] { return contains(panel.switchLine(), "released"); }, LONG));
  const auto released = std::chrono::steady_clock::now();
  const int countedWhileHeld = shownValue(panel);
  ASSERT_GE(countedWhileHeld, 2);
  // One count per settle delay of a second at most: never a run of counts (a slow machine counts fewer).
  const double heldSeconds = std::chrono::duration<double>(released - pressed).count();
  EXPECT_LE(countedWhileHeld, heldSeconds + 1.0);
  EXPECT_TRUE(contains(session.rowText(6), "0 1 2 ")) << session.rowText(6);

  (void)session.waitUntil([] { return false; }, 2500ms);  // well over two settle delays
  EXPECT_EQ(shownValue(panel), countedWhileHeld) << "counted on after the release";
  EXPECT_TRUE(contains(panel.switchLine(), "released"));
}

TEST(BoardPanelOnTheTerminal, AStopLetsGoOfAMouseHold) {
  PtySession session = startLedboard(110, 30);
  const PanelView panel(session);
  ASSERT_TRUE(panel.placed());
  startCounter(session);
  session.send(panel.mouseOnSwitch(true));
  ASSERT_TRUE(session.waitUntil([&] { return shownValue(panel) >= 1; }, LONG)) << session.screenText();
  // The button is let go while the program is stopped: no release report ever comes.
  session.signal(SIGTSTP);
  ASSERT_TRUE(session.waitUntil([&] { return contains(panel.switchLine(), "released"); }, LONG))
      << panel.switchLine();
  ASSERT_TRUE(session.waitQuiet(300ms));
  const int counted = shownValue(panel);
  (void)session.waitUntil([] { return false; }, 2500ms);  // well over two settle delays
  EXPECT_EQ(shownValue(panel), counted) << "counted on after the stop";
  session.send("\x1b");
  EXPECT_EQ(session.waitExit(LONG), 0);
}

TEST(BoardPanelOnTheTerminal, WithoutRoomNothingIsDrawnOutsideTheGridAndTheMouseIsLeftAlone) {
  for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{100, 25}, std::pair{67, 35}}) {
    PtySession session = startLedboard(columns, rows);
    startCounter(session);
    session.send(" ");
    ASSERT_TRUE(session.waitUntil([&] { return contains(session.rowText(6), "0 "); }, LONG)) << columns;
    ASSERT_TRUE(session.waitQuiet(300ms));
    EXPECT_FALSE(contains(session.output(), "1000")) << columns << "x" << rows;
    EXPECT_FALSE(contains(session.screenText(), "LED board")) << columns << "x" << rows;
    EXPECT_TRUE(blankOutside(session, std::nullopt)) << columns << "x" << rows;
    session.send("\x1b");
    EXPECT_EQ(session.waitExit(LONG), 0);
  }
}

TEST(BoardPanelOnTheTerminal, ResizingMovesOrRemovesThePanelCleanly) {
  PtySession session = startLedboard(110, 30);
  startCounter(session);
  session.send(" ");
  struct Step {
    int columns;
    int rows;
    bool shown;
  };
  const Step steps[] = {{110, 30, true}, {80, 40, true}, {90, 26, false}, {112, 28, true}, {80, 25, false}};
  for (const Step& step : steps) {
    const std::size_t mark = session.output().size();
    if (step.columns != session.cols() || step.rows != session.rows()) {
      session.resize(step.columns, step.rows);
    }
    const PanelView panel(session);
    ASSERT_EQ(panel.placed(), step.shown) << step.columns << "x" << step.rows;
    if (step.shown) {
      ASSERT_TRUE(session.waitUntil([&] { return shownValue(panel) == 0 && blankOutside(session, panel.at()); }, LONG))
          << step.columns << "x" << step.rows << "\n" << session.screenText();
      if (mark > 0 && step.columns != 110) {
        EXPECT_TRUE(contains(session.output().substr(mark), MOUSE_ON)) << step.columns << "x" << step.rows;
      }
    } else {
      ASSERT_TRUE(session.waitUntil([&] { return contains(session.output().substr(mark), MOUSE_OFF); }, LONG));
      ASSERT_TRUE(session.waitQuiet(300ms));
      const std::optional<PanelPlacement> strip = console::boardPlacement({step.columns, step.rows});
      EXPECT_TRUE(blankOutside(session, strip)) << step.columns << "x" << step.rows << "\n" << session.screenText();
      if (strip) {
        EXPECT_TRUE(contains(session.rowText(strip->row), "digit 0  S2 released")) << session.rowText(strip->row);
      }
    }
    EXPECT_TRUE(session.waitForText("COUNTER PROGRAM", LONG));
  }
  session.send("\x1b");
  EXPECT_EQ(session.waitExit(LONG), 0);
}

TEST(BoardPanelOnTheTerminal, UnderAGridWithNoRoomForThePanelTheStripShowsTheBoard) {
  for (const auto& [columns, rows] : {std::pair{80, 26}, std::pair{107, 35}}) {
    PtySession session = startLedboard(columns, rows);
    const std::optional<PanelPlacement> strip = console::boardPlacement({columns, rows});
    ASSERT_TRUE(strip && strip->layout == console::STRIP_LAYOUT);
    const auto stripText = [&] { return session.rowText(strip->row); };
    startCounter(session);
    session.send(" ");
    ASSERT_TRUE(session.waitUntil([&] { return contains(stripText(), "PRESSED"); }, LONG)) << stripText();
    ASSERT_TRUE(session.waitUntil([&] { return contains(stripText(), "○○○○○○○○ D0  digit 0  S2 released"); }, LONG))
        << stripText();
    // Once the settle delay is over, the hint is back.
    EXPECT_TRUE(session.waitUntil([&] { return contains(stripText(), "Space presses S2"); }, LONG)) << stripText();
    EXPECT_FALSE(contains(session.output(), "1000")) << "no mouse reporting for the strip";
    EXPECT_TRUE(blankOutside(session, strip)) << session.screenText();
    session.send("\x1b");
    ASSERT_EQ(session.waitExit(LONG), 0);
    EXPECT_TRUE(blankOutside(session, std::nullopt)) << "the strip stays after the end\n" << session.screenText();
    EXPECT_TRUE(contains(session.rowText(1), "COUNTER PROGRAM"));
  }
}

// The dice mode ignores the switch for its first second: the panel and the strip say so, and
// stop saying so once the switch is read, when a press draws a number.
TEST(BoardPanelOnTheTerminal, TheDiceModeShowsTheSwitchIgnoredForItsFirstSecond) {
  for (const auto& [columns, rows] : {std::pair{110, 30}, std::pair{80, 26}}) {
    SCOPED_TRACE(testing::Message() << columns << "x" << rows);
    PtySession session = startLedboard(columns, rows);
    const PanelPlacement at = *console::boardPlacement({columns, rows});
    const bool strip = at.layout == console::STRIP_LAYOUT;
    // Where each shows the wait: over the switch's state on the panel, in the hint on the strip.
    const auto waiting = [&] {
      if (strip) return contains(session.rowText(at.row), "wait: S2 ignored");
      std::string word;
      for (int k = 0; k < 4; ++k) {
        word += session.cell(at.row + at.layout.switchRow, at.column + at.layout.switchColumn + 11 + k).text;
      }
      return word == "wait";
    };
    ASSERT_TRUE(session.waitForText("PRESS THE D KEY", LONG));
    session.send("d");
    ASSERT_TRUE(session.waitForText("DICE PROGRAM", LONG));
    ASSERT_TRUE(session.waitUntil(waiting, LONG)) << session.screenText();
    ASSERT_TRUE(session.waitUntil([&] { return !waiting(); }, LONG)) << session.screenText();
    EXPECT_TRUE(!strip || contains(session.rowText(at.row), "Space presses S2")) << session.rowText(at.row);
    session.send(" ");
    ASSERT_TRUE(session.waitUntil([&] { return !session.rowTextTrimmed(6).empty(); }, LONG)) << session.screenText();
    session.send("\x1b");
    ASSERT_EQ(session.waitExit(LONG), 0);
  }
}

TEST(BoardPanelOnTheTerminal, AfterEscThePanelIsErasedTheScreenStaysAndMouseReportingIsOff) {
  for (const auto& [columns, rows] : {std::pair{110, 30}, std::pair{80, 40}}) {
    PtySession session = startLedboard(columns, rows);
    const PanelView panel(session);
    startCounter(session);
    session.send(" ");
    ASSERT_TRUE(session.waitUntil([&] { return shownValue(panel) == 0; }, LONG));
    session.send("\x1b");
    ASSERT_EQ(session.waitExit(LONG), 0);
    const std::string& output = session.output();
    ASSERT_NE(output.rfind(MOUSE_OFF), std::string::npos);
    EXPECT_GT(output.rfind(MOUSE_OFF), output.rfind(MOUSE_ON));
    EXPECT_TRUE(blankOutside(session, std::nullopt)) << columns << "x" << rows << "\n" << session.screenText();
    EXPECT_TRUE(contains(session.rowText(1), "COUNTER PROGRAM"));
    EXPECT_TRUE(contains(session.rowText(6), "0 "));
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_EQ(session.cursorRow(), 7);  // the line after the output, for the shell's prompt
  }
}

}  // namespace
}  // namespace e2e
