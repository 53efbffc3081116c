#include "console/terminal/terminal_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "console/screen/cp437.h"
#include "console/screen/text_screen.h"
#include "support/vterm_screen.h"

namespace console {
namespace {

using testsupport::VtCell;
using testsupport::VtScreen;

// Renders the screen's damage into the emulator, as the console does after each operation.
struct Rig {
  Rig(int columns, int rows) : display(columns, rows), vt(columns, rows) {}
  void show() {
    const std::string bytes = display.render(screen, screen.takeDamage());
    vt.feed(bytes);
    lastBytes = bytes;
  }
  void resize(int columns, int rows) {
    vt.resize(columns, rows);
    display.resize(columns, rows);
    show();
  }

  TextScreen screen;
  TerminalDisplay display;
  VtScreen vt;
  std::string lastBytes;
};

// The terminal's palette index of a PC colour number (0 black, 1 blue, ... 4 red, ... 7 light grey).
int terminalIndexOf(int pcColor) {
  constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ANSI[pcColor % 8] + (pcColor & 8);
}

// Every visible cell of the grid shows the model's character in the model's colours.
::testing::AssertionResult showsModel(const Rig& rig) {
  const int rows = std::min(rig.vt.rows(), SCREEN_HEIGHT);
  const int columns = std::min(rig.vt.columns(), SCREEN_WIDTH);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = rig.screen.cell(row, column);
      const VtCell shown = rig.vt.cell(row, column);
      const std::string glyph(glyphUtf8(cell.character));
      if (shown.text != glyph || shown.foreground != terminalIndexOf(cell.attribute & 15) ||
          shown.background != terminalIndexOf((cell.attribute >> 4) & 7) || shown.blink != ((cell.attribute & 0x80) != 0)) {
        return ::testing::AssertionFailure()
               << "cell " << row << "," << column << " shows '" << shown.text << "' fg " << shown.foreground
               << " bg " << shown.background << " blink " << shown.blink << ", model has code "
               << int{cell.character} << " attribute " << int{cell.attribute};
      }
    }
  }
  // Outside the grid the terminal stays blank in its own colours.
  for (int row = 1; row <= rig.vt.rows(); ++row) {
    for (int column = 1; column <= rig.vt.columns(); ++column) {
      if (row <= SCREEN_HEIGHT && column <= SCREEN_WIDTH) {
        continue;
      }
      const VtCell shown = rig.vt.cell(row, column);
      if (shown.text != " " || shown.background != -1) {
        return ::testing::AssertionFailure() << "outside cell " << row << "," << column << " was touched";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void paintStartScreenLike(Rig& rig, const std::function<void()>& afterEach) {
  rig.screen.clearScreen();
  afterEach();
  rig.screen.setColors(15, 1);
  afterEach();
  for (int line = 0; line <= 50; ++line) {
    rig.screen.printLine("");
    afterEach();
  }
  rig.screen.moveCursor(5, 1);
  rig.screen.printLine(std::string(17, ' ') + std::string(38, '*'));
  afterEach();
  rig.screen.setColors(29, 1);
  rig.screen.printLine("             PRESS THE D KEY TO BEGIN THE DICE PROGRAM");
  afterEach();
  rig.screen.setColors(12, 1);
  afterEach();
}

TEST(TerminalDisplay, StartScreenShowsTheModelAtEverySize) {
  for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{100, 30}, std::pair{80, 24}, std::pair{60, 20}}) {
    Rig rig(columns, rows);
    paintStartScreenLike(rig, [&] {
      rig.show();
      ASSERT_TRUE(showsModel(rig)) << columns << "x" << rows;
    });
    EXPECT_FALSE(rig.vt.cursorVisible());
    EXPECT_EQ(rig.vt.cell(1, 1).background, 4) << "blue is the terminal's colour 4";
    EXPECT_EQ(rig.vt.cell(5, 18).foreground, 15);
  }
}

TEST(TerminalDisplay, ScrollUsesTheScrollRegionNotARepaint) {
  Rig rig(80, 25);
  rig.screen.clearScreen();
  rig.screen.setColors(12, 1);
  for (int row = 1; row <= 24; ++row) {
    rig.screen.printLine("line " + std::to_string(row) + std::string(40, '.'));
  }
  rig.show();
  rig.screen.moveCursor(25, 1);
  rig.screen.printText("bottom");
  rig.show();
  rig.screen.moveCursor(24, 1);
  rig.screen.printLine("");
  rig.show();
  EXPECT_LT(rig.lastBytes.size(), 40U) << rig.lastBytes;
  EXPECT_TRUE(showsModel(rig));
}

// Random operations in every combination the driver can make, checked after each one.
TEST(TerminalDisplay, RandomOperationsKeepTheTerminalEqualToTheModel) {
  for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{100, 30}, std::pair{70, 20}, std::pair{81, 26}}) {
    Rig rig(columns, rows);
    std::mt19937 random(static_cast<std::mt19937::result_type>(columns * 100 + rows));
    for (int step = 0; step < 600; ++step) {
      switch (random() % 7) {
        case 0:
          rig.screen.clearScreen();
          break;
        case 1:
          rig.screen.setColors(static_cast<int>(random() % 32), static_cast<int>(random() % 16));
          break;
        case 2:
          rig.screen.moveCursor(static_cast<int>(random() % 25) + 1, static_cast<int>(random() % 80) + 1);
          break;
        case 3: {
          std::string text(random() % 120, ' ');
          for (char& c : text) {
            c = static_cast<char>(random() % 256);
          }
          rig.screen.printText(text);
          break;
        }
        case 4:
          rig.screen.printLine(std::string(random() % 5, 'x'));
          break;
        case 5:
          rig.screen.printNumber(static_cast<float>(random() % 10));
          break;
        default:
          for (int k = 0; k < static_cast<int>(random() % 30); ++k) {
            rig.screen.printLine("");
          }
      }
      rig.show();
      ASSERT_TRUE(showsModel(rig)) << columns << "x" << rows << " step " << step;
    }
  }
}

TEST(TerminalDisplay, ResizeRepaintsWhatFits) {
  Rig rig(80, 25);
  paintStartScreenLike(rig, [&] { rig.show(); });
  for (const auto& [columns, rows] : {std::pair{50, 10}, std::pair{120, 40}, std::pair{80, 25}}) {
    rig.resize(columns, rows);
    EXPECT_TRUE(showsModel(rig)) << columns << "x" << rows;
  }
}

// The restore bytes show the cursor at the output position, or at the start of the next line when
// that is past column 1, so that a shell's prompt starts a line of its own; the screen stays as
// it was, but on the terminal's last row, where the line end scrolls it as after any line.
TEST(TerminalDisplay, RestoreLeavesTheCursorAtTheStartOfALine) {
  const struct {
    const char* what;
    int row;
    std::string printed;
    int rows;  // the terminal's
    int cursorRow;
    bool scrolled;
  } CASES[] = {
      {"mid-line", 6, "0 1 ", 25, 7, false},
      {"at column 1", 6, "", 25, 6, false},
      {"mid-line on a taller terminal", 6, "0 1 ", 30, 7, false},
      {"mid-line on the last row", 25, "0 1 ", 25, 25, true},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.what);
    Rig rig(80, c.rows);
    rig.screen.clearScreen();
    rig.screen.printText("top");
    rig.screen.moveCursor(c.row, 1);
    rig.screen.printText(c.printed);
    rig.show();
    std::string restore;
    rig.display.appendRestoreSequence(restore, rig.screen);
    rig.vt.feed(restore);
    EXPECT_TRUE(rig.vt.cursorVisible());
    EXPECT_EQ(rig.vt.cursorRow(), c.cursorRow);
    EXPECT_EQ(rig.vt.cursorColumn(), 1);
    EXPECT_EQ(showsModel(rig), !c.scrolled);
    EXPECT_EQ(rig.vt.rowText(c.scrolled ? c.row - 1 : c.row), c.printed + std::string(80 - c.printed.size(), ' '));
  }
  Rig rig(80, 25);
  TerminalDisplay untouched(80, 25);
  std::string nothing;
  untouched.appendRestoreSequence(nothing, rig.screen);
  EXPECT_EQ(nothing, "");
}

}  // namespace
}  // namespace console
