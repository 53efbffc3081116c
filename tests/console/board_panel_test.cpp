#include "console/panel/board_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/panel/board_view.h"
#include "console/screen/text_screen.h"
#include "console/terminal/terminal_display.h"
#include "console/terminal/terminal_view.h"
#include "platform/board.h"
#include "platform/virtual_board.h"
#include "runtime/board_mirror.h"
#include "support/console_with_panel.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"
#include "support/panel_cells.h"
#include "support/vterm_screen.h"

namespace console {
namespace {

using namespace std::chrono_literals;
using testsupport::VtCell;
using testsupport::VtScreen;

constexpr int BRIGHT_RED = 9;
constexpr int DARK_GREY = 8;

const std::string MOUSE_ON = "\x1b[?1000h";
const std::string MOUSE_OFF = "\x1b[?1000l";

std::string restoreOf(const BoardPanel& panel) {
  std::string bytes;
  panel.appendRestoreSequence(bytes);
  return bytes;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Reads the panel back from the emulated terminal, part by part.
class PanelReader {
 public:
  PanelReader(const VtScreen& vt, PanelPlacement placement) : vt_(vt), at_(placement) {}

  VtCell cell(int row, int column) const { return vt_.cell(at_.row + row, at_.column + column); }
  testsupport::PanelCell panelCell(int row, int column) const {
    const VtCell found = cell(row, column);
    return {found.text, found.foreground};
  }
  std::string text(int row, int column, int length) const {
    std::string out;
    for (int k = 0; k < length; ++k) {
      out += cell(row, column + k).text;
    }
    return out;
  }

  // The lit segments of the digit as letters a-g, from one cell inside each segment.
  std::string litSegments() const {
    EXPECT_EQ(testsupport::unclearSegments(at_.layout, *this), "") << "segments neither lit nor dim";
    return testsupport::litSegments(at_.layout, *this);
  }

  // The eight LEDs from D7 to D0: '1' lit, '0' unlit; '?' for anything else or a wrong label.
  std::string leds() const { return testsupport::ledStates(at_.layout, *this); }

  std::string valueLine() const { return text(at_.layout.valueRow, at_.layout.valueColumn, 17); }
  std::string binaryLine() const { return text(at_.layout.valueRow + 1, at_.layout.valueColumn, 17); }
  std::string switchState() const {
    return text(at_.layout.switchRow + 1, at_.layout.switchColumn, 19);  // "S2", the button, its state
  }

 private:
  const VtScreen& vt_;
  PanelPlacement at_;
};

class PanelRig {
 public:
  explicit PanelRig(TerminalSize room) : size(room), vt(room.columns, room.rows), writer(room.columns) {}

  // The bytes of one render on a terminal of `at`, which the emulated terminal is not shown.
  std::string render(TerminalSize at, bool repaint) {
    std::string out;
    panel.render(out, writer, at, repaint);
    return out;
  }
  void draw(bool repaint = false) { vt.feed(render(size, repaint)); }
  PanelReader reader() const { return PanelReader(vt, *panel.placement()); }

  testsupport::FakeClock clock;
  platform::VirtualBoard board{clock};
  BoardPanel panel{board};
  TerminalSize size;
  VtScreen vt;
  CellWriter writer;
};

TEST(PanelPlacement, BesideWhenItFitsElseBelowElseNowhere) {
  struct Case {
    TerminalSize size;
    std::optional<PanelPlacement> expected;
  };
  const Case cases[] = {
      {{80, 25}, std::nullopt},
      {{107, 60}, PanelPlacement{27, 17, WIDE_LAYOUT}},  // one column short beside: below
      {{107, 35}, std::nullopt},
      {{108, 18}, PanelPlacement{1, 82, TALL_LAYOUT}},
      {{108, 17}, std::nullopt},
      {{110, 30}, PanelPlacement{4, 83, TALL_LAYOUT}},
      {{200, 60}, PanelPlacement{4, 83, TALL_LAYOUT}},
      {{80, 36}, PanelPlacement{27, 16, WIDE_LAYOUT}},
      {{80, 35}, std::nullopt},
      {{49, 40}, PanelPlacement{27, 1, WIDE_LAYOUT}},
      {{48, 40}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panelPlacement(c.size), c.expected) << c.size.columns << "x" << c.size.rows;
  }
}

TEST(BoardPlacement, ThePanelWhereItFitsElseTheStripInTheRowUnderTheGrid) {
  struct Case {
    TerminalSize size;
    std::optional<PanelPlacement> expected;
  };
  const Case cases[] = {
      {{80, 25}, std::nullopt},  // no row below the grid: the grid as it is
      {{100, 25}, std::nullopt},
      {{80, 24}, std::nullopt},
      {{80, 26}, PanelPlacement{26, 7, STRIP_LAYOUT}},
      {{107, 35}, PanelPlacement{26, 7, STRIP_LAYOUT}},
      {{68, 30}, PanelPlacement{26, 1, STRIP_LAYOUT}},
      {{67, 30}, std::nullopt},  // the strip would reach the last column
      {{80, 36}, PanelPlacement{27, 16, WIDE_LAYOUT}},
      {{110, 30}, PanelPlacement{4, 83, TALL_LAYOUT}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boardPlacement(c.size), c.expected) << c.size.columns << "x" << c.size.rows;
  }
}

TEST(BoardStrip, ShowsTheLedsTheDigitTheSwitchAndWhichKeyPressesIt) {
  struct Case {
    std::optional<std::uint8_t> data;
    bool pressed;
    const char* text;
    bool ignored = false;  // the switch is not read: S2 dim, and why
  };
  const Case cases[] = {
      {std::nullopt, false, " LED board  D7 ○○○○○○○○ D0  digit    S2 released  Space presses S2 "},
      {0x37, true, " LED board  D7 ○○●●○●●● D0  digit 7  S2 PRESSED   Space presses S2 "},
      {0x0C, false, " LED board  D7 ○○○○●●○○ D0  digit    S2 released  Space presses S2 "},  // blank past 9
      {0x80, false, " LED board  D7 ●○○○○○○○ D0  digit 0  S2 released  Space presses S2 "},
      {0x03, false, " LED board  D7 ○○○○○○●● D0  digit 3  S2 released  wait: S2 ignored ", true},
      {0x03, true, " LED board  D7 ○○○○○○●● D0  digit 3  S2 PRESSED   wait: S2 ignored ", true},
  };
  for (const Case& c : cases) {
    const BoardPicture picture = composeBoard(BoardState{c.data, c.pressed, true, c.ignored}, STRIP_LAYOUT);
    EXPECT_FALSE(picture.switchBox) << "nothing on the strip to click";
    const std::vector<TerminalCell>& strip = picture.cells;
    std::string text;
    for (const TerminalCell& cell : strip) {
      text += cell.glyph;
      EXPECT_EQ(cell.ink.background, 0) << "the board's black behind every cell";
    }
    EXPECT_EQ(text, c.text);
    for (int line = 0; line < 8; ++line) {
      const TerminalCell& led = strip[static_cast<std::size_t>(15 + 7 - line)];
      const bool lit = c.data && (*c.data >> line & 1) != 0;
      EXPECT_EQ(led.ink.foreground, lit ? BRIGHT_RED : DARK_GREY) << "D" << line << ": " << c.text;
    }
    // "S2" and its state: dim while ignored, else white and the state's own colour.
    EXPECT_EQ(strip[37].ink.foreground == DARK_GREY, c.ignored) << c.text;
    EXPECT_EQ(strip[40].ink.foreground == DARK_GREY, c.ignored) << c.text;
  }
}

// A real board's strip: its title, and S2 as read with no key to press it; dim with "wait"
// while the program does not read it.
TEST(BoardStrip, ARealBoardsStripIsTitledWithItsNameAndShowsS2AsRead) {
  struct Case {
    std::string_view title;
    BoardState state;
    const char* text;
  };
  const Case cases[] = {
      {"GPIO gpiochip0", {std::nullopt, false, false, false, true, true},
       " GPIO gpiochip0          D7 ○○○○○○○○ D0  digit    S2 not read      "},
      {"parallel port parport0", {0x37, true, false, false, true, false},
       " parallel port parport0  D7 ○○●●○●●● D0  digit 7  S2 PRESSED       "},
      {"Firmata /dev/serial/by-id/usb-Arduino", {0x03, false, false, true, true, false},
       " Firmata /dev/serial/b…  D7 ○○○○○○●● D0  digit 3  S2 released  wait"},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const TerminalCell& cell : composeBoard(c.state, STRIP_LAYOUT, c.title).cells) text += cell.glyph;
    EXPECT_EQ(text, c.text);
  }
}

// The panel's title, cut to fit, and its switch as read, with no key named to press it.
TEST(BoardPanel, ARealBoardsPanelIsTitledWithItsNameAndShowsS2AsRead) {
  const auto rowText = [](const std::vector<TerminalCell>& cells, const PanelLayout& layout, int row, int column,
                          int length) {
    std::string text;
    for (int k = 0; k < length; ++k) text += cells[static_cast<std::size_t>(row * layout.width + column + k)].glyph;
    return text;
  };
  struct Case {
    PanelLayout layout;
    std::string_view title;
    const char* top;
  };
  const Case titles[] = {
      {TALL_LAYOUT, "GPIO gpiochip0", "╭──── GPIO gpiochip0 ────╮"},
      {TALL_LAYOUT, "parallel port parport0", "╭ parallel port parport0 ╮"},
      {TALL_LAYOUT, "Firmata /dev/serial/by-id/usb-Arduino", "╭ Firmata /dev/serial/b… ╮"},
      {WIDE_LAYOUT, "Firmata /dev/serial/by-id/usb-Arduino", "╭─── Firmata /dev/serial/by-id/usb-Arduino ────╮"},
  };
  for (const Case& c : titles) {
    const std::vector<TerminalCell> cells = composeBoard(BoardState{5, false, false, false, true, false}, c.layout, c.title).cells;
    EXPECT_EQ(rowText(cells, c.layout, 0, 0, c.layout.width), c.top);
  }
  struct SwitchCase {
    BoardState state;
    const char* words;
    const char* face;
  };
  const SwitchCase switches[] = {
      {{5, false, false, false, true, true}, "not read", " "},
      {{5, true, false, false, true, false}, "PRESSED ", "▓"},
      {{5, false, false, false, true, false}, "released", " "},
  };
  for (const PanelLayout& layout : {TALL_LAYOUT, WIDE_LAYOUT}) {
    for (const SwitchCase& c : switches) {
      const std::vector<TerminalCell> cells = composeBoard(c.state, layout, "GPIO gpiochip0").cells;
      EXPECT_EQ(rowText(cells, layout, layout.switchRow + 1, layout.switchColumn + 11, 8), c.words);
      EXPECT_EQ(rowText(cells, layout, layout.switchRow + 1, layout.switchColumn + 5, 1), c.face) << c.words;
      EXPECT_EQ(rowText(cells, layout, layout.switchRow + 2, layout.switchColumn + 11, 11), "as read    ");
    }
  }
}

// Beside or below the screen, the switch shows the same: dim, with "wait" over its state.
TEST(BoardPanel, ShowsTheSwitchDimWithWaitWhileItIsIgnored) {
  for (const PanelLayout& layout : {TALL_LAYOUT, WIDE_LAYOUT}) {
    for (const bool pressed : {false, true}) {
      for (const bool ignored : {false, true}) {
        SCOPED_TRACE(testing::Message() << "width " << layout.width << (pressed ? " pressed" : "")
                                        << (ignored ? " ignored" : ""));
        const std::vector<TerminalCell> cells = composeBoard(BoardState{5, pressed, true, ignored}, layout).cells;
        const auto at = [&](int row, int column) -> const TerminalCell& {
          return cells[static_cast<std::size_t>((layout.switchRow + row) * layout.width + layout.switchColumn + column)];
        };
        std::string above;
        for (int k = 0; k < 4; ++k) above += at(0, 11 + k).glyph;
        EXPECT_EQ(above, ignored ? "wait" : "    ");
        EXPECT_EQ(at(1, 0).glyph, "S");
        EXPECT_EQ(at(1, 0).ink.foreground == DARK_GREY, ignored) << "the label S2";
        EXPECT_EQ(at(1, 5).glyph, pressed ? "▓" : " ");
        EXPECT_EQ(at(1, 5).ink.foreground == DARK_GREY, ignored || !pressed) << "the button's face";
        EXPECT_EQ(at(1, 11).ink.foreground == DARK_GREY, ignored) << "the switch's state";
      }
    }
  }
}

// The mouse's target is the switch as drawn: whatever a change of the switch redraws lies in its
// box, and the box starts at the layout's corner for the switch.
TEST(BoardPanel, TheSwitchsBoxHoldsEveryCellTheSwitchChanges) {
  for (const PanelLayout& layout : {TALL_LAYOUT, WIDE_LAYOUT}) {
    SCOPED_TRACE(testing::Message() << "width " << layout.width);
    const BoardPicture plain = composeBoard(BoardState{5, false, true, false}, layout);
    ASSERT_TRUE(plain.switchBox);
    const CellBox box = *plain.switchBox;
    EXPECT_EQ(box.row, layout.switchRow);
    EXPECT_EQ(box.column, layout.switchColumn);
    for (const BoardState& other : {BoardState{5, true, true, false}, BoardState{5, false, true, true},
                                    BoardState{5, true, true, true}}) {
      const BoardPicture picture = composeBoard(other, layout);
      EXPECT_EQ(picture.switchBox, plain.switchBox);
      for (int row = 0; row < layout.height; ++row) {
        for (int column = 0; column < layout.width; ++column) {
          const auto index = static_cast<std::size_t>(row * layout.width + column);
          if (!box.contains(row, column)) {
            EXPECT_EQ(picture.cells[index], plain.cells[index]) << "cell " << row << "," << column;
          }
        }
      }
    }
  }
}

TEST(BoardPanel, ShowsTheDigitTheLitLinesAndTheValueOfEachByte) {
  struct Case {
    int value;
    const char* segments;
    const char* lines;  // D7 to D0
  };
  const Case cases[] = {
      {0, "abcdef", "00000000"}, {1, "bc", "00000001"},     {2, "abdeg", "00000010"},
      {3, "abcdg", "00000011"},  {4, "bcfg", "00000100"},   {5, "acdfg", "00000101"},
      {6, "acdefg", "00000110"}, {7, "abc", "00000111"},    {8, "abcdefg", "00001000"},
      {9, "abcdfg", "00001001"}, {10, "", "00001010"},      {11, "", "00001011"},
      {12, "", "00001100"},      {13, "", "00001101"},      {14, "", "00001110"},
      {15, "", "00001111"},      {255, "", "11111111"},     {0x37, "abc", "00110111"},
      {0x80, "abcdef", "10000000"},
  };
  for (const TerminalSize size : {TerminalSize{110, 30}, TerminalSize{80, 40}}) {
    PanelRig rig(size);
    rig.draw();
    for (const Case& c : cases) {
      rig.board.writeData(static_cast<std::uint8_t>(c.value));
      rig.draw();
      const PanelReader panel = rig.reader();
      const std::string where = std::to_string(size.columns) + "x" + std::to_string(size.rows) +
                                " value " + std::to_string(c.value);
      EXPECT_EQ(panel.litSegments(), c.segments) << where;
      EXPECT_EQ(panel.leds(), c.lines) << where;
      char decimal[8];
      std::snprintf(decimal, sizeof decimal, "%3d", c.value);
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c.value);
      EXPECT_TRUE(contains(panel.valueLine(), decimal) && contains(panel.valueLine(), hex))
          << where << ": " << panel.valueLine();
      const std::string bits = std::string(c.lines).insert(4, " ");
      EXPECT_TRUE(contains(panel.binaryLine(), bits)) << where << ": " << panel.binaryLine();
    }
  }
}

TEST(BoardPanel, BeforeTheFirstWriteShowsNothingLitAndNoValue) {
  PanelRig rig({110, 30});
  rig.draw();
  const PanelReader panel = rig.reader();
  EXPECT_EQ(panel.litSegments(), "");
  EXPECT_EQ(panel.leds(), "00000000");
  EXPECT_TRUE(contains(panel.valueLine(), "--")) << panel.valueLine();
  EXPECT_TRUE(contains(panel.binaryLine(), "---- ----")) << panel.binaryLine();
  EXPECT_TRUE(contains(panel.switchState(), "released")) << panel.switchState();
}

TEST(BoardPanel, ShowsTheSwitchPressedWhileSpaceOrTheMouseHoldsIt) {
  PanelRig rig({110, 30});
  rig.draw();
  rig.board.pressFor(SPACE_PRESS_TIME);
  rig.draw();
  EXPECT_TRUE(contains(rig.reader().switchState(), "PRESSED")) << rig.reader().switchState();
  rig.clock.advance(SPACE_PRESS_TIME);
  rig.draw();
  EXPECT_TRUE(contains(rig.reader().switchState(), "released")) << rig.reader().switchState();
  rig.board.setHeld(true);
  rig.draw();
  EXPECT_TRUE(contains(rig.reader().switchState(), "PRESSED")) << rig.reader().switchState();
}

TEST(BoardPanel, NeverTouchesTheGridAndLeavesTheWriterKnowingTheCursorAndColours) {
  const TerminalSize sizes[] = {{80, 25}, {100, 25}, {107, 30}, {108, 18}, {110, 30}, {200, 60},
                                {80, 36}, {52, 40},  {120, 20}, {80, 26},  {68, 27}};
  for (const TerminalSize size : sizes) {
    const std::string where = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    PanelRig rig(size);
    rig.panel.setMouseInput(true);
    // The grid's cells hold marks in blue; every other cell stays empty in default colours.
    const int gridRows = std::min(size.rows, SCREEN_HEIGHT);
    const int gridColumns = std::min(size.columns, SCREEN_WIDTH);
    std::string marks = "\x1b[44m";
    for (int row = 1; row <= gridRows; ++row) {
      marks += "\x1b[" + std::to_string(row) + ";1H" + std::string(static_cast<std::size_t>(gridColumns), 'X');
    }
    rig.vt.feed(marks + "\x1b[0m");
    rig.draw(true);
    rig.board.writeData(7);
    rig.draw();
    rig.board.setHeld(true);
    rig.draw();
    rig.draw(true);
    // The screen's next cells go through the same writer, which must know what the panel left.
    const TerminalCell wanted[] = {{"Z", Ink{}}, {"Y", Ink{}}, {"W", Ink{14, 1, false, true}}};
    TerminalCell shown[3] = {};
    std::string grid;
    rig.writer.writeRun(grid, 1, 1, wanted, shown);
    rig.vt.feed(grid);
    EXPECT_EQ(rig.vt.rowText(1).substr(0, 3), "ZYW") << where;
    EXPECT_EQ(rig.vt.cell(1, 1).foreground, -1) << where;
    EXPECT_EQ(rig.vt.cell(1, 2).background, -1) << where;
    EXPECT_EQ(rig.vt.cell(1, 3).foreground, 14) << where;
    EXPECT_EQ(rig.vt.cell(1, 3).background, 1) << where;
    EXPECT_TRUE(rig.vt.cell(1, 3).blink) << where;

    const std::optional<PanelPlacement> placement = boardPlacement(size);
    for (int row = 1; row <= size.rows; ++row) {
      for (int column = 1; column <= size.columns; ++column) {
        if (row == 1 && column <= 3) {
          continue;
        }
        const VtCell cell = rig.vt.cell(row, column);
        const bool inGrid = row <= gridRows && column <= gridColumns;
        const bool inPanel = placement && row >= placement->row && row < placement->row + placement->layout.height &&
                             column >= placement->column && column < placement->column + placement->layout.width;
        if (inGrid) {
          ASSERT_TRUE(cell.text == "X" && cell.background == 4) << where << " grid cell " << row << "," << column;
        } else if (!inPanel) {
          ASSERT_TRUE(cell.text == " " && cell.background == -1) << where << " cell " << row << "," << column;
        } else {
          ASSERT_EQ(cell.background, 0) << where << " panel cell " << row << "," << column;
        }
      }
    }
    if (placement) {
      EXPECT_LT(placement->column + placement->layout.width - 1, size.columns) << where << ": last column";
    }
  }
}

TEST(BoardPanel, DrawsNothingAtAll_WhereThereIsNoRoom) {
  for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{100, 25}, TerminalSize{67, 35}}) {
    PanelRig rig(size);
    rig.panel.setMouseInput(true);
    EXPECT_EQ(rig.render(size, true), "");
    rig.board.writeData(3);
    EXPECT_EQ(rig.render(size, false), "");
    EXPECT_EQ(restoreOf(rig.panel), "");
    EXPECT_FALSE(rig.panel.nextChange());

    // A real board's mirror keeps the same rules.
    runtime::BoardMirror mirror;
    BoardPanel mirrored(mirror, "parallel port parport0");
    std::string out;
    mirrored.render(out, rig.writer, size, true);
    mirror.wrote(3);
    mirror.read(platform::STATUS_PRESSED);
    mirrored.render(out, rig.writer, size, false);
    EXPECT_EQ(out, "");
    EXPECT_EQ(restoreOf(mirrored), "");
  }
}

TEST(BoardPanel, SendsOnlyChangesAndTheyAddUpToAFreshPicture) {
  PanelRig rig({110, 30});
  rig.draw();
  EXPECT_EQ(rig.render(rig.size, false), "") << "nothing changed";
  rig.board.writeData(8);
  const std::string change = rig.render(rig.size, false);
  rig.vt.feed(change);
  rig.board.writeData(9);
  rig.board.setHeld(true);
  rig.draw();

  PanelRig fresh({110, 30});
  fresh.board.writeData(9);
  fresh.board.setHeld(true);
  const std::string whole = fresh.render(fresh.size, false);
  fresh.vt.feed(whole);
  EXPECT_LT(change.size() * 2, whole.size());
  for (int row = 1; row <= 30; ++row) {
    EXPECT_EQ(rig.vt.rowText(row), fresh.vt.rowText(row)) << row;
  }
}

TEST(BoardPanel, MouseReportingIsOnExactlyWhileThePanelIsShown) {
  PanelRig rig({110, 30});
  rig.panel.setMouseInput(true);
  EXPECT_TRUE(contains(rig.render({110, 30}, false), MOUSE_ON));
  EXPECT_EQ(restoreOf(rig.panel).rfind(MOUSE_OFF, 0), 0u);
  const std::string hidden = rig.render({80, 25}, true);
  EXPECT_TRUE(contains(hidden, MOUSE_OFF));
  EXPECT_FALSE(contains(hidden, MOUSE_ON));
  EXPECT_TRUE(contains(rig.render({110, 30}, true), MOUSE_ON));
  // A repaint (after a stop and continue the terminal may have been reset) switches it on again.
  EXPECT_TRUE(contains(rig.render({110, 30}, true), MOUSE_ON));

  // The strip has no switch to click.
  EXPECT_TRUE(contains(rig.render({80, 30}, true), MOUSE_OFF));
  EXPECT_FALSE(contains(rig.render({80, 30}, true), MOUSE_ON));

  PanelRig noMouse({110, 30});
  EXPECT_FALSE(contains(noMouse.render({110, 30}, true), "1000"));
  EXPECT_FALSE(contains(restoreOf(noMouse.panel), "1000"));
}

TEST(BoardPanel, AButtonHeldOnS2HoldsTheSwitchUntilReleased) {
  PanelRig rig({110, 30});
  rig.panel.setMouseInput(true);
  rig.draw();
  const PanelPlacement at = *rig.panel.placement();
  const int switchRow = at.row + at.layout.switchRow;
  const int switchColumn = at.column + at.layout.switchColumn;
  struct Case {
    MouseEvent press;
    bool holds;
  };
  const Case cases[] = {
      {{1, true, switchRow + 1, switchColumn + 6}, true},    // on the button
      {{3, true, switchRow, switchColumn}, true},            // a corner of S2's block
      {{1, true, switchRow + 2, switchColumn + 21}, true},   // the other: the end of "Space/click"
      {{1, true, switchRow - 1, switchColumn + 6}, false},   // just above
      {{1, true, switchRow + 1, switchColumn + 22}, false},  // just right of it
      {{1, true, at.row + at.layout.digitRow, at.column + at.layout.digitColumn + 3}, false},
      {{4, true, switchRow + 1, switchColumn + 6}, false},  // the wheel
      {{1, true, 2, 10}, false},                            // in the grid
  };
  for (const Case& c : cases) {
    rig.panel.mouse(c.press);
    EXPECT_EQ(rig.board.switchPressed(), c.holds) << c.press.row << "," << c.press.column;
    rig.panel.mouse(MouseEvent{0, false, 1, 1});  // an X10 release names no button and any place
    EXPECT_FALSE(rig.board.switchPressed());
  }
}

TEST(BoardPanel, AHoldEndsWhenThePanelGoesAwayOrTheProgramStops) {
  struct Case {
    TerminalSize room;
    bool continued;
    bool held;
  };
  const Case cases[] = {
      {{80, 25}, false, false},   // no panel: mouse reporting is off, no release would ever come
      {{80, 30}, false, false},   // the strip has no switch to let go of
      {{110, 30}, true, false},   // the button may have been let go while the program was stopped
      {{120, 40}, false, true},   // the panel only moves: the release still comes
  };
  for (const Case& c : cases) {
    PanelRig rig({110, 30});
    rig.panel.setMouseInput(true);
    int renders = 0;
    rig.board.setChangeListener([&] {
      ++renders;
      (void)rig.render(rig.size, false);  // a listener that redraws at once, as the console's does
    });
    rig.draw();
    const PanelPlacement at = *rig.panel.placement();
    rig.panel.mouse({1, true, at.row + at.layout.switchRow + 1, at.column + at.layout.switchColumn + 6});
    ASSERT_TRUE(rig.board.switchPressed());
    rig.size = c.room;
    (void)rig.render(rig.size, true);
    EXPECT_TRUE(rig.board.switchPressed()) << "drawing never changes the board";
    rig.panel.terminalChanged(rig.size, c.continued);
    EXPECT_EQ(rig.board.switchPressed(), c.held) << c.room.columns << "x" << c.room.rows;
    EXPECT_EQ(renders, c.held ? 1 : 2);
  }
}

TEST(BoardPanel, MovesWithTheRoomAndBlanksWhereItWas) {
  PanelRig rig({110, 40});
  rig.board.writeData(4);
  rig.draw();
  const PanelPlacement beside = *rig.panel.placement();
  rig.vt.feed(rig.render({100, 40}, false));  // narrower, the terminal not cleared
  ASSERT_TRUE(rig.panel.placement());
  const PanelPlacement below = *rig.panel.placement();
  EXPECT_EQ(below.layout, WIDE_LAYOUT);
  for (int row = beside.row; row < beside.row + beside.layout.height; ++row) {
    for (int column = beside.column; column <= 100; ++column) {
      const VtCell cell = rig.vt.cell(row, column);
      ASSERT_TRUE(cell.text == " " && cell.background == -1) << row << "," << column;
    }
  }
  EXPECT_EQ(PanelReader(rig.vt, below).litSegments(), "bcfg");
}

TEST(BoardPanel, TellsWhenATimedPressRunsOut) {
  PanelRig rig({110, 30});
  EXPECT_FALSE(rig.panel.nextChange());
  rig.draw();
  EXPECT_FALSE(rig.panel.nextChange());
  rig.clock.advance(3s);
  rig.board.pressFor(SPACE_PRESS_TIME);
  EXPECT_EQ(rig.panel.nextChange(), 3s + SPACE_PRESS_TIME);
  rig.draw();
  rig.clock.advance(1s);
  EXPECT_EQ(rig.panel.nextChange(), 3s + SPACE_PRESS_TIME) << "drawn pressed, its end is due until drawn";
  rig.draw();
  EXPECT_FALSE(rig.panel.nextChange()) << "drawn let go, nothing is left";
}

// The console with the panel on an emulated 110 x 30 terminal.
class ConsoleRig : public testsupport::ConsoleWithPanel {
 public:
  PanelReader reader() const { return PanelReader(vt, *panel.placement()); }
};

TEST(ConsoleWithPanel, TheScreenCarriesOnWhereItWasAfterTheBoardChanges) {
  ConsoleRig rig;
  rig.console.setColors(14, 1);
  rig.console.printText("HELLO");
  const std::size_t before = rig.terminal.writes.size();
  rig.board.writeData(5);
  ASSERT_EQ(rig.terminal.writes.size(), before + 1) << "one write for one board change";
  EXPECT_EQ(rig.reader().litSegments(), "acdfg");
  rig.console.printText(" WORLD");
  EXPECT_EQ(rig.vt.rowText(1).substr(0, 12), "HELLO WORLD ");
  for (int column = 1; column <= 11; ++column) {
    EXPECT_EQ(rig.vt.cell(1, column).foreground, 11) << column;
    EXPECT_EQ(rig.vt.cell(1, column).background, 4) << column;
  }
}

TEST(ConsoleWithPanel, ThePanelSurvivesTheScreenScrolling) {
  ConsoleRig rig;
  rig.board.writeData(2);
  rig.console.clearScreen();
  for (int line = 1; line <= 40; ++line) {
    rig.console.printLine("line " + std::to_string(line));
  }
  EXPECT_EQ(rig.vt.rowText(23).substr(0, 8), "line 40 ");
  EXPECT_EQ(rig.reader().litSegments(), "abdeg");
  EXPECT_EQ(rig.reader().leds(), "00000010");
  const PanelPlacement at = *rig.panel.placement();
  EXPECT_EQ(rig.vt.cell(at.row, at.column).text, "╭");
  EXPECT_EQ(rig.vt.cell(at.row + at.layout.height - 1, at.column).text, "╰");
  for (int row = 1; row < at.row; ++row) {
    for (int column = SCREEN_WIDTH + 1; column <= 110; ++column) {
      ASSERT_EQ(rig.vt.cell(row, column).text, " ") << "left over above the panel at " << row << "," << column;
    }
  }
}

TEST(ConsoleWithPanel, APauseShowsTheTimedPressEndingWhenItEnds) {
  ConsoleRig rig;
  rig.console.clearScreen();
  rig.board.pressFor(SPACE_PRESS_TIME);
  EXPECT_TRUE(contains(rig.reader().switchState(), "PRESSED"));
  const std::size_t before = rig.terminal.writes.size();
  rig.console.pause(1s);
  EXPECT_EQ(rig.clock.monotonic(), 1s);
  // The switch shown ignored as the pause begins, then the press's end when it comes.
  ASSERT_EQ(rig.terminal.writes.size(), before + 2);
  EXPECT_EQ(rig.terminal.writes[before].at, 0s);
  EXPECT_EQ(rig.terminal.writes.back().at, SPACE_PRESS_TIME);
  EXPECT_TRUE(contains(rig.reader().switchState(), "released"));
}

// The settle delay's pauses show the switch ignored, at once and only once; the next switch wait
// shows it read again.
TEST(ConsoleWithPanel, TheSwitchIsShownIgnoredFromAPauseUntilTheNextSwitchWait) {
  ConsoleRig rig;
  rig.console.clearScreen();
  const PanelLayout layout = rig.panel.placement()->layout;
  const auto waitWord = [&] { return rig.reader().text(layout.switchRow, layout.switchColumn + 11, 4); };
  EXPECT_EQ(waitWord(), "    ") << "the switch is not shown ignored before a settle delay";
  rig.console.pause(300ms);
  EXPECT_EQ(waitWord(), "wait");
  const std::size_t before = rig.terminal.writes.size();
  rig.console.pause(300ms);
  EXPECT_EQ(rig.terminal.writes.size(), before) << "a second pause of the same delay draws nothing";
  rig.keyboard.type("x", rig.clock.monotonic());  // ends the switch wait's sleep at once
  rig.console.awaitChange(rig.board);
  EXPECT_EQ(waitWord(), "    ");
}

TEST(ConsoleWithPanel, APauseWithNothingToShowIsOneNap) {
  ConsoleRig rig;
  rig.console.clearScreen();
  const int naps = rig.clock.napCount;
  rig.console.pause(700ms);
  EXPECT_EQ(rig.clock.napCount, naps + 1);
  EXPECT_EQ(rig.clock.monotonic(), 700ms);
}

TEST(ConsoleWithPanel, TheRestoreErasesThePanelSwitchesMouseReportingOffAndLeavesTheScreen) {
  ConsoleRig rig;
  rig.console.setColors(15, 1);
  rig.console.clearScreen();
  rig.console.printText("DONE");
  rig.board.writeData(6);
  rig.console.restore();
  const std::string_view last = rig.restore.bytes();
  EXPECT_EQ(last.rfind(MOUSE_OFF, 0), 0u) << "the restore starts with mouse reporting off";
  EXPECT_LT(last.size(), platform::TerminalRestore::BYTES_MAX) << "the restore keeps only that much";
  rig.vt.feed(last);  // where the restore writes it
  EXPECT_EQ(rig.vt.rowText(1).substr(0, 5), "DONE ");
  EXPECT_EQ(rig.vt.cell(1, 1).background, 4);
  EXPECT_EQ(rig.vt.cell(25, 80).background, 4);
  for (int row = 1; row <= 30; ++row) {
    for (int column = row <= SCREEN_HEIGHT ? SCREEN_WIDTH + 1 : 1; column <= 110; ++column) {
      const VtCell cell = rig.vt.cell(row, column);
      ASSERT_TRUE(cell.text == " " && cell.background == -1) << "left at " << row << "," << column;
    }
  }
  EXPECT_EQ(rig.vt.cursorRow(), 2);  // the line after the output, for the shell's prompt
  EXPECT_EQ(rig.vt.cursorColumn(), 1);
}

}  // namespace
}  // namespace console
