/*
 * Drives the whole program on fake parts and checks what it writes to the board, shows on the
 * screen and takes from the keyboard. A test builds a Rig, queues keys with the moments at which
 * they arrive, sets how the switch behaves, and calls run, which comes back only when the program
 * ends; so the script must be complete before that call. The program, the keyboard and the switch
 * share one fake clock, which is why hours pass at once and write times can be compared exactly.
 * The last test calls settleDelay directly instead of going through run.
 */
#include "program/program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen/text_screen.h"
#include "runtime/port_io.h"
#include "runtime/random_generator.h"
#include "runtime/run_time_error.h"
#include "support/fake_board.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"

namespace program {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// The moment is monotonic time counted from the start of the Rig, not the time of day, so gaps
// between writes stay right across midnight.
struct TimedWrite {
  nanoseconds at;
  int value;
};

// The program on fakes: a clock that moves only when the program naps, scripted keys, a board
// whose switch follows a function of time.
class Rig {
 public:
  // The argument sets the time of day in hundredths of a second; monotonic time starts at 0
  // whatever it is. The callbacks capture this, so a Rig has to stay where it was built.
  explicit Rig(std::int32_t startHundredths = 0) : clock(startHundredths) {
    board.onWrite = [this](std::uint8_t value) { writes.push_back({clock.monotonic(), value}); };
    // Checked at each nap. The exception is neither of the two that run catches, so a program that
    // misses its Esc fails the test instead of looping for ever.
    clock.onNap = [this](nanoseconds) {
      if (clock.monotonic() > runawayLimit) {
        throw std::runtime_error("the program never ended");
      }
    };
  }

  // Switch S2 held down during [from, until).
  void holdSwitch(nanoseconds from, nanoseconds until) {
    // The status is worked out afresh at each read from the clock. 0xEF is 0xFF with bit 4
    // cleared, and a clear bit means pressed. A second call replaces the first, so a Rig has one
    // hold at a time.
    board.status = [this, from, until] {
      const nanoseconds now = clock.monotonic();
      return static_cast<std::uint8_t>(now >= from && now < until ? 0xEF : 0xFF);
    };
  }

  // Runs the main sequence to its end: 0 for the normal end, else the run-time error number.
  int run() {
    try {
      program.run();
    } catch (const runtime::NormalEnd&) {
      return 0;
    } catch (const runtime::RunTimeError& error) {
      return error.errorNumber;
    }
  }

  // Columns count from 1. Characters are appended one by one, so a cell holding character 0 stays
  // in the text and does not cut it short.
  std::string rowText(int row, int length = console::SCREEN_WIDTH) const {
    std::string text;
    for (int column = 1; column <= length; ++column) {
      text += static_cast<char>(screen.cell(row, column).character);
    }
    return text;
  }
  std::vector<int> values() const {
    std::vector<int> result;
    for (const TimedWrite& write : writes) {
      result.push_back(write.value);
    }
    return result;
  }

  // The order of these members matters: they are built from top to bottom, and the later ones are
  // handed the earlier ones, with the program last among the parts.
  testsupport::FakeClock clock;
  testsupport::FakeKeyboard keyboard{clock};
  console::TextScreen screen;
  platform::Wait wait{clock};
  console::Console console{screen, keyboard, wait};
  testsupport::FakeBoard board;
  runtime::PortIo ports{board, clock, nullptr};
  runtime::RandomGenerator random;
  Program program{console, ports, clock, random};
  std::vector<TimedWrite> writes;
  // Far beyond the longest script here, 1500 s, so it stops only a run that has lost its end.
  nanoseconds runawayLimit = 48h;
};

std::string padded(int spaces, const std::string& text) { return std::string(static_cast<std::size_t>(spaces), ' ') + text; }

TEST(StartScreen, PaintsTheTextsInTheirColoursAndSets255) {
  Rig rig;
  EXPECT_EQ(rig.run(), runtime::ERROR_INPUT_PAST_END);  // no key at all: the menu's read fails
  // The start screen itself makes this one write, which is why the lists of values in the tests
  // below begin with 255.
  EXPECT_EQ(rig.values(), std::vector<int>{255});
  struct Line {
    int row;
    std::string text;
    std::uint8_t attribute;
  };
  const Line lines[] = {
      {5, padded(17, std::string(38, '*')), 31},
      {6, padded(25, "Quorvelinkatronix "), 31},
      {7, padded(22, "---LED Display Driver---"), 31},
      {8, padded(17, std::string(38, '*')), 31},
      {10, padded(17, "MAKE SURE THAT THE COMPUTER DRIVEN LED"), 28},
      {11, padded(11, "DISPLAY BOARD IS CONNECTED TO THE PARALLEL COMPUTER "), 28},
      {12, padded(17, "PORT AND APPLY POWER TO THE CIRCUIT"), 28},
      {15, padded(13, "PRESS THE D KEY TO BEGIN THE DICE PROGRAM"), 157},
      {17, padded(13, "PRESS THE C KEY TO BEGIN THE COUNTER PROGRAM"), 157},
      {19, padded(13, "PRESS THE R KEY TO BEGIN THE RANDOM NUMBER SELECTOR"), 157},
  };
  for (const Line& line : lines) {
    EXPECT_EQ(rig.rowText(line.row), line.text + std::string(80 - line.text.size(), ' ')) << line.row;
    // The attribute is taken at the first visible character. The index counts from 0 and columns
    // from 1: 17 leading spaces give index 17 and column 18.
    const std::size_t first = line.text.find_first_not_of(' ');
    EXPECT_EQ(rig.screen.cell(line.row, static_cast<int>(first) + 1).attribute, line.attribute) << line.row;
  }
  for (const int blankRow : {1, 4, 9, 13, 14, 16, 18, 20, 21, 24}) {
    EXPECT_EQ(rig.rowText(blankRow), std::string(80, ' ')) << blankRow;
  }
  for (int row = 1; row <= 24; ++row) {
    // The mask keeps the three background bits. Both 28 (0x1C) and 157 (0x9D) give 0x10, which is
    // background 1.
    EXPECT_EQ(rig.screen.cell(row, 80).attribute & 0x70, 0x10) << "row " << row << " is blue";
  }
  // Row 25 lies outside the text area of rows 1 to 24 and keeps attribute 7 while the rows above
  // turn blue.
  EXPECT_EQ(rig.screen.cell(25, 1).attribute, 7);
  EXPECT_EQ(rig.screen.cursorRow(), 21);
  EXPECT_EQ(rig.screen.cursorColumn(), 1);
  EXPECT_EQ(rig.screen.attribute(), 28);
  EXPECT_EQ(rig.board.reads, 0);  // the switch is read only in a mode
}

// Esc is among the keys here because it ends the program only inside a mode; in the menu it is
// echoed like the others.
TEST(ModeMenu, EchoesEveryKeyAndSelectsOnlyTheSixModeKeys) {
  Rig rig;
  for (const char* key : {"x", "5", "\x1b", "\x08", "\0"}) {
    // The length of the key "\0" would come out as 0 and nothing would be typed, so it is forced
    // to 1.
    rig.keyboard.type(std::string(key, key[0] == '\0' ? 1 : std::char_traits<char>::length(key)));
  }
  EXPECT_EQ(rig.run(), runtime::ERROR_INPUT_PAST_END);
  // Five echoes from row 21: the last two line ends scrolled the text area up twice.
  EXPECT_EQ(rig.rowText(19, 2), "x ");
  EXPECT_EQ(rig.rowText(20, 2), "5 ");
  EXPECT_EQ(rig.rowText(21, 2), "\x1b ");
  EXPECT_EQ(rig.rowText(22, 2), "\x08 ");
  EXPECT_EQ(rig.rowText(23, 2), std::string("\0 ", 2));
  EXPECT_EQ(rig.screen.cursorRow(), 24);
  EXPECT_EQ(rig.screen.cell(21, 1).attribute, 28);
  EXPECT_EQ(rig.values(), std::vector<int>{255});
  // The name painted on row 6 has moved up by the same two lines as the echoes.
  EXPECT_EQ(rig.rowText(4, 30), padded(25, "Quorv"));
  EXPECT_EQ(rig.screen.cell(24, 80), (console::Cell{' ', 28}));  // scrolled in with 12 on 1
  EXPECT_EQ(rig.screen.cell(25, 1).attribute, 7);
}

TEST(ModeMenu, ControlKeysEchoThroughTheirControlCodes) {
  Rig rig;
  rig.keyboard.type("\t");
  rig.keyboard.type("\x0c");
  rig.keyboard.type("q");
  EXPECT_EQ(rig.run(), runtime::ERROR_INPUT_PAST_END);
  // Ctrl+L blanked the whole screen in 12 on 1; the next echo landed on row 2.
  EXPECT_EQ(rig.rowText(1), std::string(80, ' '));
  // The clear puts the cursor back at the top, and the line end that follows each echo then moves
  // it to row 2.
  EXPECT_EQ(rig.rowText(2, 2), "q ");
  // Ctrl+L reaches row 25 too, unlike the scrolling in the test above, which leaves it at 7.
  EXPECT_EQ(rig.screen.cell(25, 1).attribute, 28);
}

struct ModeKeyCase {
  const char* key;
  const char* titleRow1;
};

TEST(ModeMenu, BothCasesOfEachModeKeyStartTheirMode) {
  const ModeKeyCase cases[] = {
      {"C", "                         COUNTER PROGRAM"}, {"c", "                         COUNTER PROGRAM"},
      {"D", "                      DICE PROGRAM"},        {"d", "                      DICE PROGRAM"},
      {"R", "                      RANDOM NUMBER PROGRAM"}, {"r", "                      RANDOM NUMBER PROGRAM"},
  };
  for (const ModeKeyCase& c : cases) {
    // A run ends the program for good, so each key gets a fresh Rig.
    Rig rig;
    rig.keyboard.type(c.key);
    rig.keyboard.type("\x1b", 5s);
    EXPECT_EQ(rig.run(), 0) << c.key;
    EXPECT_EQ(rig.rowText(1, static_cast<int>(std::strlen(c.titleRow1))), c.titleRow1) << c.key;
    EXPECT_EQ(rig.rowText(5, 53), padded(15, "PRESS ESCAPE (Esc) KEY TO EXIT PROGRAM")) << c.key;
    // The mode screen leaves the cursor on row 6, where the first number will go.
    EXPECT_EQ(rig.screen.cursorRow(), 6) << c.key;
  }
}

TEST(CounterMode, HeldSwitchCountsOncePerSettleDelayTenToALine) {
  Rig rig;
  rig.keyboard.type("c");
  // With about 1.01 s between writes, the eleventh number falls near 10.1 s and the twelfth would
  // fall near 11.1 s. An Esc at 10.5 s lies between them, so the count is seen to wrap from 9 to 0
  // exactly once.
  rig.keyboard.type("\x1b", 10500ms);
  rig.holdSwitch(0s, 1h);
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.values(), (std::vector<int>{255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  EXPECT_EQ(rig.writes[1].at, 0s);  // the first press gives 0 at once: no settle delay first
  // Starts at 2 because writes[0] is the start screen's 255 and no settle delay separates it from
  // the first press.
  for (std::size_t i = 2; i < rig.writes.size(); ++i) {
    const nanoseconds gap = rig.writes[i].at - rig.writes[i - 1].at;
    EXPECT_GT(gap, 990ms) << i;  // hundredths stored as singles: a little under or over a second
    EXPECT_LT(gap, 1020ms) << i;
  }
  EXPECT_EQ(rig.rowText(4, 49), padded(19, "PRESS THE SWITCH (S2) TO COUNT"));
  // Each number is a digit and one space, and the tenth ends the line, so the second 0 opens row 7
  // and leaves the cursor in column 3.
  EXPECT_EQ(rig.rowText(6, 21), "0 1 2 3 4 5 6 7 8 9  ");
  EXPECT_EQ(rig.rowText(7, 3), "0  ");
  EXPECT_EQ(rig.screen.cursorRow(), 7);
  EXPECT_EQ(rig.screen.cursorColumn(), 3);
  EXPECT_EQ(rig.screen.cell(6, 1).attribute, 28);
}

// Both the Esc and the press are there at the first look, so the result depends only on the
// keyboard being asked before the switch.
TEST(SwitchWait, EscWinsOverAPressedSwitch) {
  Rig rig;
  rig.keyboard.type("c");
  rig.keyboard.type("\x1b");
  rig.holdSwitch(0s, 1h);
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.values(), std::vector<int>{255});
}

TEST(SwitchWait, KeysTypedDuringTheSettleDelayWaitAndEscBehindThemEnds) {
  Rig rig;
  rig.keyboard.type("c");
  for (const char* key : {"a", "\x1b"}) {
    rig.keyboard.type(key, 500ms);
  }
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  rig.keyboard.type(std::string("\0H", 2), 500ms);  // an extended key whose scan code is no Esc
  // Released well before the first settle delay ends at about 1 s, so no second write can come
  // before the waiting keys are read.
  rig.holdSwitch(0s, 100ms);
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.values(), (std::vector<int>{255, 0}));
  EXPECT_GT(rig.clock.monotonic(), 1s);  // the keys waited for the end of the delay
  EXPECT_EQ(rig.keyboard.taken, 3);      // "c", "a", Esc: nothing read after Esc
}

TEST(SwitchWait, OnlyBit4OfTheStatusCounts) {
  for (const int status : {0, 7, 239, 111, 0xEF, 16, 255, 0x10 | 0x80, 0x1F}) {
    Rig rig;
    rig.keyboard.type("c");
    // Half a second is less than a settle delay, so even a status that stays pressed gives one
    // write at most.
    rig.keyboard.type("\x1b", 500ms);
    rig.board.status = [status] { return static_cast<std::uint8_t>(status); };
    EXPECT_EQ(rig.run(), 0);
    // Of these values 0, 7, 111 (0x6F) and 239 (0xEF) have bit 4 clear and count as pressed,
    // whatever the other bits hold.
    const bool pressed = (status & 0x10) == 0;
    EXPECT_EQ(rig.values().size(), pressed ? 2U : 1U) << status;
  }
}

TEST(SwitchWait, NapsBetweenLooksInsteadOfSpinning) {
  Rig rig;
  rig.keyboard.type("c");
  rig.keyboard.type("\x1b", 2s);
  EXPECT_EQ(rig.run(), 0);
  // About one read per millisecond over two seconds, not millions.
  EXPECT_LT(rig.board.reads, 2100);
  // The lower bound catches naps that are too long: one of 2 ms would give only about 1000 reads.
  EXPECT_GT(rig.board.reads, 1900);
}

TEST(SwitchWait, OnABoardThatReportsItsChangesSleepsUntilTheChangeOrAKey) {
  struct Case {
    const char* name;
    nanoseconds esc;
    std::vector<int> values;
  } const cases[] = {
      {"the press comes first", 8s, {255, 0}},
      {"an Esc at the moment of the press wins: the keyboard is read first", 5s, {255}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.board.reports = true;
    rig.holdSwitch(5s, 5s + 500ms);
    // Gives the next change after the present moment, or none once both have passed. The
    // comparison is strict, so at 5 s the answer is already 5.5 s and not the change that has just
    // happened.
    rig.board.timedChange = [&rig]() -> std::optional<nanoseconds> {
      for (const nanoseconds change : {nanoseconds{5s}, nanoseconds{5s + 500ms}}) {
        if (rig.clock.monotonic() < change) {
          return change;
        }
      }
      return std::nullopt;
    };
    rig.keyboard.type("c");
    rig.keyboard.type("\x1b", c.esc);
    EXPECT_EQ(rig.run(), 0) << c.name;
    EXPECT_EQ(rig.values(), c.values) << c.name;
    if (c.values.size() > 1) {
      EXPECT_EQ(rig.writes[1].at, 5s) << c.name << ": the press is seen at its moment";
    }
    EXPECT_EQ(rig.clock.monotonic(), c.esc) << c.name << ": the Esc is seen at its moment";
    // A read after each wake (the key, the change, or a second without either), not one a millisecond.
    EXPECT_LT(rig.board.reads, 15) << c.name;
  }
}

// The values are the draws alone; the start screen's 255 is added when they are compared.
struct DrawCase {
  const char* key;
  std::int32_t startHundredths;
  std::vector<int> values;
};

// The sequences are fixed because the clock reading is the only thing that varies the draws.
// 4320050 hundredths is 12:00:00.50.
TEST(DrawModes, SequencesFollowTheClockReadingAtModeStart) {
  const DrawCase cases[] = {
      {"r", 0, {7, 3, 1, 7, 0, 5, 7, 6, 2, 4}},
      {"d", 0, {3, 1, 5, 6, 2, 4, 4, 4, 6, 6}},
      {"r", 4320050, {7, 0, 8, 4, 2, 9, 4, 6, 8, 9}},
      {"d", 4320050, {4, 2, 4, 6, 6, 4, 2, 5, 1, 5}},
  };
  for (const DrawCase& c : cases) {
    Rig rig(c.startHundredths);
    rig.keyboard.type(c.key);
    // The first draw comes after a settle delay, so the tenth falls near 10.1 s. The counter,
    // which writes at once, fits eleven numbers into the same time.
    rig.keyboard.type("\x1b", 10500ms);
    rig.holdSwitch(0s, 1h);
    EXPECT_EQ(rig.run(), 0);
    std::vector<int> expected{255};
    expected.insert(expected.end(), c.values.begin(), c.values.end());
    EXPECT_EQ(rig.values(), expected) << c.key << " at " << c.startHundredths;
    EXPECT_GT(rig.writes[1].at, 1s);  // these modes start with a settle delay
    // These modes print a space, the digit and a space, three columns a number, so ten draws fill
    // 30 columns of row 6.
    std::string row6;
    for (const int value : c.values) {
      row6 += " " + std::to_string(value) + " ";
    }
    EXPECT_EQ(rig.rowText(6, static_cast<int>(row6.size())), row6);
  }
}

TEST(DrawModes, ReadingsSharingTheSeedBitsGiveTheSameSequence) {
  std::vector<int> sequences[2];
  const std::int32_t readings[] = {49, 857};  // 00:00:00.49 and 00:00:08.57
  for (int i = 0; i < 2; ++i) {
    Rig rig(readings[i]);
    rig.keyboard.type("r");
    rig.keyboard.type("\x1b", 8500ms);
    rig.holdSwitch(0s, 1h);
    EXPECT_EQ(rig.run(), 0);
    sequences[i] = rig.values();
  }
  EXPECT_EQ(sequences[0], sequences[1]);
  // Without this, two runs that ended early would also compare as equal.
  EXPECT_EQ(sequences[0].size(), 9U);  // 255 and eight draws
}

TEST(DrawModes, DiceNeverShowsZeroSevenEightOrNineAndNumbersWrapAndScroll) {
  Rig rig(12345);
  rig.keyboard.type("d");
  rig.keyboard.type("\x1b", 1500s);
  rig.holdSwitch(0s, 1h);
  EXPECT_EQ(rig.run(), 0);
  ASSERT_GT(rig.writes.size(), 1400U);
  int seen[10] = {};
  // The 255 at index 0 must be skipped, as it would index far past the ten counters.
  for (std::size_t i = 1; i < rig.writes.size(); ++i) {
    ++seen[rig.writes[i].value];
  }
  for (const int never : {0, 7, 8, 9}) {
    EXPECT_EQ(seen[never], 0) << never;
  }
  for (int face = 1; face <= 6; ++face) {
    // About 1480 draws give each face roughly 247; the bound is loose enough for the unevenness of
    // one fixed sequence.
    EXPECT_GT(seen[face], 150) << face;
  }
  // 26 numbers to a row; the text area has scrolled, still blue, and row 25 is untouched.
  const int count = static_cast<int>(rig.writes.size()) - 1;
  EXPECT_EQ(rig.screen.cursorRow(), 24);
  // For example, 1485 numbers leave 3 on the last row and the cursor in column 10; a multiple of
  // 26 has just ended its line and gives column 1.
  EXPECT_EQ(rig.screen.cursorColumn(), (count % 26) * 3 + 1);
  for (int row = 1; row <= 24; ++row) {
    // A full row takes 26 times 3, or 78, columns, so column 80 stays blank even on rows full of
    // numbers.
    EXPECT_EQ(rig.screen.cell(row, 80), (console::Cell{' ', 28})) << row;
  }
  EXPECT_EQ(rig.rowText(25), std::string(80, ' '));
  EXPECT_EQ(rig.screen.cell(25, 1).attribute, 28);
}

TEST(SettleDelay, EndsAboutOneSecondLaterAcrossMidnight) {
  // The first delay starts at reading 86399.5 and would need one above 86400.5, but readings drop
  // to 0 at midnight. A plain comparison would never end the delay.
  Rig rig(8639950);  // 23:59:59.50
  rig.keyboard.type("c");
  rig.keyboard.type("\x1b", 3500ms);
  rig.holdSwitch(0s, 1h);
  EXPECT_EQ(rig.run(), 0);
  ASSERT_EQ(rig.values(), (std::vector<int>{255, 0, 1, 2, 3}));
  for (std::size_t i = 2; i < rig.writes.size(); ++i) {
    const nanoseconds gap = rig.writes[i].at - rig.writes[i - 1].at;
    EXPECT_GT(gap, 990ms) << i;  // hundredths stored as singles: a little under or over a second
    EXPECT_LT(gap, 1020ms) << i;
  }
}

// The delay starts at reading 1.00. A reading of 2.00 is not more than one second on, so the delay
// ends at 2.01.
TEST(SettleDelay, EndsAtTheFirstReadingMoreThanOneSecondOnAndDoesNotPollKeysOrSwitch) {
  Rig rig(100);
  // The switch is down throughout, so a delay that looked at the board would show up in the count
  // of reads.
  rig.holdSwitch(0s, 1h);
  rig.program.settleDelay();
  EXPECT_EQ(rig.program.delayStart, 1.0F);
  EXPECT_EQ(rig.program.delayNow, 2.01F);
  EXPECT_EQ(rig.board.reads, 0);
  EXPECT_EQ(rig.keyboard.taken, 0);
}

}  // namespace
}  // namespace program
