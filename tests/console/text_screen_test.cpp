#include "console/screen/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/run_time_error.h"

namespace console {
namespace {

std::string rowText(const TextScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= SCREEN_WIDTH; ++column) {
    text += static_cast<char>(screen.cell(row, column).character);
  }
  return text;
}

bool rowIsBlankIn(const TextScreen& screen, int row, std::uint8_t attribute) {
  for (int column = 1; column <= SCREEN_WIDTH; ++column) {
    if (screen.cell(row, column) != Cell{' ', attribute}) {
      return false;
    }
  }
  return true;
}

struct Position {
  int row;
  int column;
};

void expectAt(const TextScreen& screen, Position expected) {
  EXPECT_EQ(screen.cursorRow(), expected.row);
  EXPECT_EQ(screen.cursorColumn(), expected.column);
}

int errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const runtime::RunTimeError& error) {
    return error.errorNumber;
  }
  return 0;
}

TEST(TextScreen, FiftyOneEmptyLinesPaintTheTextAreaAndLeaveRow25) {
  TextScreen screen;
  screen.clearScreen();
  screen.setColors(15, 1);
  for (int line = 0; line <= 50; ++line) {
    screen.printLine("");
  }
  expectAt(screen, {24, 1});
  for (int row = 1; row <= 24; ++row) {
    EXPECT_TRUE(rowIsBlankIn(screen, row, 31)) << row;
  }
  EXPECT_TRUE(rowIsBlankIn(screen, 25, 7));
}

TEST(TextScreen, TwentyThreeLinesFillAllButTheLastRowOfTheTextArea) {
  TextScreen screen;
  screen.clearScreen();
  screen.setColors(15, 1);
  for (int line = 0; line < 24; ++line) {
    screen.printLine("");
  }
  // 23 moves, then 1 scroll: only row 24 is blue so far.
  EXPECT_TRUE(rowIsBlankIn(screen, 23, 7));
  EXPECT_TRUE(rowIsBlankIn(screen, 24, 31));
}

TEST(TextScreen, LineEndAfterExactlyEightyCharactersAdvancesOneRow) {
  TextScreen screen;
  screen.printText(std::string(80, 'x'));
  expectAt(screen, {1, PENDING_WRAP_COLUMN});
  screen.printLine("");
  expectAt(screen, {2, 1});
  screen.printText(std::string(81, 'y'));  // from column 1: wraps, never moved
  expectAt(screen, {3, 2});
  EXPECT_EQ(rowText(screen, 2), std::string(80, 'y'));
  EXPECT_EQ(screen.cell(3, 1).character, 'y');
}

TEST(TextScreen, CounterItemsFillTwentyColumnsThenEndTheLine) {
  TextScreen screen;
  for (char digit = '0'; digit <= '8'; ++digit) {
    screen.printText(std::string{digit, ' '});
  }
  screen.printLine("9 ");
  EXPECT_EQ(rowText(screen, 1).substr(0, 21), "0 1 2 3 4 5 6 7 8 9  ");
  expectAt(screen, {2, 1});
}

TEST(TextScreen, TwentySeventhNumberStartsTheNextRow) {
  TextScreen screen;
  for (int n = 0; n < 26; ++n) {
    screen.printNumber(static_cast<float>(n % 10));
  }
  expectAt(screen, {1, 79});
  EXPECT_EQ(rowText(screen, 1).substr(0, 6), " 0  1 ");
  screen.printNumber(7);
  EXPECT_EQ(rowText(screen, 2).substr(0, 3), " 7 ");
  expectAt(screen, {2, 4});
  EXPECT_EQ(screen.cell(1, 79).character, ' ');
}

TEST(TextScreen, ScrollKeepsRow25AndFillsRow24InTheCurrentAttribute) {
  TextScreen screen;
  screen.moveCursor(25, 1);
  screen.printText("status");
  screen.moveCursor(1, 1);
  screen.printText("top");
  screen.moveCursor(2, 1);
  screen.printText("second");
  screen.setColors(12, 1);
  screen.moveCursor(24, 1);
  screen.printLine("");
  EXPECT_EQ(rowText(screen, 1).substr(0, 6), "second");
  EXPECT_TRUE(rowIsBlankIn(screen, 24, 28));
  EXPECT_EQ(rowText(screen, 25).substr(0, 6), "status");
  EXPECT_EQ(screen.cell(25, 1).attribute, 7);
}

TEST(TextScreen, NewLineOnRow25ScrollsTheTextAreaAsFromRow24) {
  TextScreen screen;
  screen.moveCursor(1, 1);
  screen.printText("gone");
  screen.moveCursor(25, 1);
  screen.printText("keep");
  screen.printLine("");
  expectAt(screen, {24, 1});
  EXPECT_EQ(rowText(screen, 25).substr(0, 4), "keep");
  EXPECT_NE(rowText(screen, 1).substr(0, 4), "gone");
}

struct EchoCase {
  std::uint8_t code;
  Position after;
  int bells;
  std::string row21;  // first characters of the echo row
};

TEST(TextScreen, MenuEchoOfEachControlCode) {
  const EchoCase cases[] = {
      {13, {23, 1}, 0, "    "},
      {10, {23, 1}, 0, "    "},
      {7, {22, 1}, 1, "    "},
      {9, {22, 1}, 0, "        "},
      {8, {22, 1}, 0, "\x08   "},
      {27, {22, 1}, 0, "\x1b   "},
      {0, {22, 1}, 0, std::string("\0   ", 4)},
      {'x', {22, 1}, 0, "x   "},
  };
  for (const EchoCase& c : cases) {
    TextScreen screen;
    screen.clearScreen();
    screen.setColors(12, 1);
    screen.moveCursor(21, 1);
    screen.printLine(std::string(1, static_cast<char>(c.code)));
    expectAt(screen, c.after);
    EXPECT_EQ(rowText(screen, 21).substr(0, c.row21.size()), c.row21) << int{c.code};
    EXPECT_EQ(screen.takeDamage().bells, c.bells) << int{c.code};
  }
}

TEST(TextScreen, EchoOfFormFeedAndVerticalTab) {
  TextScreen screen;
  screen.printText("old");
  screen.setColors(12, 1);
  screen.moveCursor(21, 1);
  screen.printLine("\x0c");
  expectAt(screen, {2, 1});
  for (int row = 1; row <= 25; ++row) {
    EXPECT_TRUE(rowIsBlankIn(screen, row, 28)) << row;
  }
  screen.moveCursor(21, 5);
  screen.printLine("\x0b");
  expectAt(screen, {2, 1});
}

TEST(TextScreen, TabStopsAndTabAtColumn80) {
  TextScreen screen;
  screen.printText("\t");
  expectAt(screen, {1, 9});
  screen.printText("ab\t");
  expectAt(screen, {1, 17});
  screen.moveCursor(2, 80);
  screen.putChar(9);
  expectAt(screen, {2, PENDING_WRAP_COLUMN});
}

struct MoveCase {
  std::uint8_t code;
  Position from;
  Position to;
};

TEST(TextScreen, CursorControlCodes) {
  const MoveCase cases[] = {
      {28, {5, 10}, {5, 11}}, {28, {5, 80}, {6, 1}},  {28, {23, 80}, {24, 1}},
      {28, {24, 80}, {24, 80}}, {28, {25, 80}, {25, 80}}, {29, {5, 10}, {5, 9}},
      {29, {5, 1}, {4, 80}},  {29, {1, 1}, {1, 1}},    {29, {25, 1}, {25, 1}},
      {29, {24, 1}, {23, 80}}, {30, {5, 10}, {4, 10}}, {30, {1, 10}, {1, 10}},
      {30, {25, 10}, {25, 10}}, {31, {5, 10}, {6, 10}}, {31, {24, 10}, {24, 10}},
      {31, {23, 3}, {24, 3}},
  };
  for (const MoveCase& c : cases) {
    TextScreen screen;
    screen.moveCursor(c.from.row, c.from.column);
    screen.putChar(c.code);
    EXPECT_EQ(screen.cursorRow(), c.to.row) << int{c.code} << " from " << c.from.row << "," << c.from.column;
    EXPECT_EQ(screen.cursorColumn(), c.to.column) << int{c.code} << " from " << c.from.row << "," << c.from.column;
  }
}

TEST(TextScreen, ItemWrapMovesALongItemToANewLineUnlessAtColumnOne) {
  TextScreen screen;
  screen.printText(std::string(70, 'a'));
  screen.printText(std::string(11, 'b'));  // 10 columns left: moved
  expectAt(screen, {2, 12});
  screen.printText(std::string(69, 'c'));  // exactly fits the 69 left
  expectAt(screen, {2, PENDING_WRAP_COLUMN});
  screen.printText("");  // an empty item always fits
  expectAt(screen, {2, PENDING_WRAP_COLUMN});
  screen.printText("d");
  expectAt(screen, {3, 2});
}

TEST(TextScreen, RangeErrorsRaiseError5AndChangeNothing) {
  TextScreen screen;
  screen.moveCursor(3, 4);
  screen.setColors(12, 1);
  const std::function<void()> failing[] = {
      [&] { screen.moveCursor(26, 1); }, [&] { screen.moveCursor(0, 1); },
      [&] { screen.moveCursor(5, 81); }, [&] { screen.moveCursor(-1, std::nullopt); },
      [&] { screen.setColors(32, 1); },  [&] { screen.setColors(15, 16); },
      [&] { screen.setColors(-1, 1); },  [&] { screen.setColors(std::nullopt, std::nullopt); },
  };
  for (const auto& operation : failing) {
    EXPECT_EQ(errorOf(operation), runtime::ERROR_ILLEGAL_FUNCTION_CALL);
    expectAt(screen, {3, 4});
    EXPECT_EQ(screen.attribute(), 28);
  }
  EXPECT_EQ(errorOf([&] { screen.moveCursor(25, 1); }), 0);
  EXPECT_EQ(errorOf([&] { screen.moveCursor(std::nullopt, 80); }), 0);
  expectAt(screen, {25, 80});
}

TEST(TextScreen, AttributeRule) {
  struct {
    int foreground, background, attribute;
  } const cases[] = {{15, 1, 31}, {12, 1, 28}, {29, 1, 157}, {31, 15, 255}, {7, 9, 0x17}, {16, 0, 0x80}};
  for (const auto& c : cases) {
    TextScreen screen;
    screen.setColors(c.foreground, c.background);
    EXPECT_EQ(screen.attribute(), c.attribute) << c.foreground << "," << c.background;
  }
  TextScreen screen;
  screen.setColors(12, 1);
  screen.setColors(std::nullopt, 4);
  EXPECT_EQ(screen.attribute(), attributeFor(12, 4));
}

TEST(TextScreen, ReportBytesKeepTheCellsColours) {
  TextScreen screen;
  screen.setColors(12, 1);
  screen.clearScreen();
  screen.setColors(15, 0);
  screen.moveCursor(22, 1);
  for (const char c : std::string("\r\nOverflow\r\n")) {
    screen.putReportByte(static_cast<std::uint8_t>(c));
  }
  EXPECT_EQ(rowText(screen, 23).substr(0, 8), "Overflow");
  EXPECT_EQ(screen.cell(23, 1).attribute, 28);
  expectAt(screen, {24, 1});
  EXPECT_EQ(screen.attribute(), attributeFor(15, 0));  // the report uses no colour setting
}

}  // namespace
}  // namespace console
