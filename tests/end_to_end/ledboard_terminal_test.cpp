// The real ledboard on a pseudo-terminal: the screens it draws, the keys it reads, the modes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may be slow to start the program; a passing test never waits this.
constexpr std::chrono::milliseconds LONG = 20s;




// A row of text as it stands on the screen, trailing blanks trimmed, and the colours of its glyphs.
struct ScreenLine {
  int row;
  std::string text;
  int foreground;
  bool blink;
};

const std::vector<ScreenLine>& startScreenLines() {
  static const std::vector<ScreenLine> lines = {
      {5, spaced(17, std::string(38, '*')), BRIGHT_WHITE, false},
      {6, spaced(25, "Quorvelinkatronix"), BRIGHT_WHITE, false},
      {7, spaced(22, "---LED Display Driver---"), BRIGHT_WHITE, false},
      {8, spaced(17, std::string(38, '*')), BRIGHT_WHITE, false},
      {10, spaced(17, "MAKE SURE THAT THE COMPUTER DRIVEN LED"), LIGHT_RED, false},
      {11, spaced(11, "DISPLAY BOARD IS CONNECTED TO THE PARALLEL COMPUTER"), LIGHT_RED, false},
      {12, spaced(17, "PORT AND APPLY POWER TO THE CIRCUIT"), LIGHT_RED, false},
      {15, spaced(13, "PRESS THE D KEY TO BEGIN THE DICE PROGRAM"), LIGHT_MAGENTA, true},
      {17, spaced(13, "PRESS THE C KEY TO BEGIN THE COUNTER PROGRAM"), LIGHT_MAGENTA, true},
      {19, spaced(13, "PRESS THE R KEY TO BEGIN THE RANDOM NUMBER SELECTOR"), LIGHT_MAGENTA, true},
  };
  return lines;
}

const std::string ESCAPE_LINE = spaced(15, "PRESS ESCAPE (Esc) KEY TO EXIT PROGRAM");

// The mode screens' header rows 1 to 5, all in 12 on 1.
std::vector<ScreenLine> modeHeader(const std::string& title, const std::string& prompt) {
  return {{1, title, LIGHT_RED, false},
          {4, prompt, LIGHT_RED, false},
          {5, ESCAPE_LINE, LIGHT_RED, false}};
}
const std::vector<ScreenLine> COUNTER_HEADER =
    modeHeader(spaced(25, "COUNTER PROGRAM"), spaced(19, "PRESS THE SWITCH (S2) TO COUNT"));
const std::vector<ScreenLine> DICE_HEADER =
    modeHeader(spaced(22, "DICE PROGRAM"), spaced(15, "PRESS SWITCH (S2) TO SELECT A NUMBER"));

// The 25 rows' texts that `lines` put on an otherwise blank screen.
std::vector<std::string> rowTexts(const std::vector<ScreenLine>& lines) {
  std::vector<std::string> rows(25);
  for (const ScreenLine& line : lines) rows[static_cast<std::size_t>(line.row - 1)] = line.text;
  return rows;
}

std::string joined(const std::vector<std::string>& rows, int count) {
  std::string text;
  for (std::size_t row = 0; row < static_cast<std::size_t>(count); ++row) {
    if (row > 0) text += '\n';
    text += rows[row];
  }
  return text;
}

// Checks every visible cell of the 80 x `gridRows` grid: the texts, their colours, the background.
void expectGrid(const PtySession& s, const std::vector<ScreenLine>& lines, int background,
                int gridRows) {
  const std::vector<std::string> texts = rowTexts(lines);
  for (int row = 1; row <= std::min(gridRows, s.rows()); ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(s.rowTextTrimmed(row), texts[static_cast<std::size_t>(row - 1)]);
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(s.cell(row, col).bg, palette(background)) << "column " << col;
    }
  }
  for (const ScreenLine& line : lines) {
    if (line.row > s.rows()) continue;
    for (int col = 1; col <= static_cast<int>(line.text.size()); ++col) {
      if (line.text[static_cast<std::size_t>(col - 1)] == ' ') continue;  // a blank's foreground and blink do not show
      EXPECT_EQ(s.cell(line.row, col),
                (Cell{.text = std::string(1, line.text[static_cast<std::size_t>(col - 1)]),
                      .fg = palette(line.foreground),
                      .bg = palette(background),
                      .blink = line.blink}))
          << "row " << line.row << " column " << col;
    }
  }
}

// Checks the start screen on a terminal of any size: the 80 x 25 grid at the top left, row 25
// light grey on black, every cell beyond the grid untouched but for the virtual board's strip in
// the row under it (on a terminal too small for its panel).
void expectStartScreen(const PtySession& s) {
  expectGrid(s, startScreenLines(), BLUE, 24);
  if (s.rows() >= 25) {
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(s.cell(25, col), (Cell{.fg = palette(LIGHT_GREY), .bg = palette(BLACK)}))
          << "row 25 column " << col;
    }
  }
  for (int row = 1; row <= s.rows(); ++row) {
    if (row == 26) {
      EXPECT_NE(s.rowText(row).find("Space presses S2"), std::string::npos) << s.rowText(row);
      continue;
    }
    for (int col = row <= 25 ? 81 : 1; col <= s.cols(); ++col) {
      EXPECT_EQ(s.cell(row, col), Cell{}) << "row " << row << " column " << col;
    }
  }
}

std::vector<std::string> hermetic(std::vector<std::string> extra = {}) {
  std::vector<std::string> environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

PtySession startLedboard(PtyOptions options = {}) {
  options.environment = hermetic(std::move(options.environment));
  return PtySession(LEDBOARD_BINARY, {}, std::move(options));
}

bool waitForStartScreen(PtySession& s) {
  const std::string lastText = startScreenLines().back().text;
  // The last text shows before the line end after it: the screen is whole once output stops.
  return s.waitUntil([&] { return s.rows() >= 19 && s.rowTextTrimmed(19) == lastText; }, LONG) && s.waitQuiet(100ms, LONG);
}

bool waitForHeader(PtySession& s, const std::vector<ScreenLine>& header) {
  return s.waitUntil([&] { return s.rowTextTrimmed(5) == header.back().text; }, LONG) && s.waitQuiet(100ms, LONG);
}





// The values a trace file shows written to the data register, and how often it shows the
// switch read back released.
struct Trace {
  std::vector<int> writes;
  int releasedReads = 0;
};



Trace readTrace(const std::string& path) {
  Trace trace;
  std::istringstream lines(fileText(path));
  std::string line;
  while (std::getline(lines, line)) {
    const std::optional<TraceLine> traced = parseTraceLine(line);
    if (!traced) continue;
    if (traced->direction == "out" && traced->port == 888) {
      trace.writes.push_back(traced->value);
    } else if (traced->direction == "in" && traced->port == 889 && traced->value == 255) {
      ++trace.releasedReads;
    }
  }
  return trace;
}

// Presses S2 with Space `presses` times, each once the switch wait polls the released switch
// again (the trace records a read only when its value changes), and waits for each value.
void pressSpace(PtySession& s, const std::string& tracePath, int presses) {
  for (int press = 0; press < presses; ++press) {
    ASSERT_TRUE(s.waitUntil([&] { return readTrace(tracePath).releasedReads > press; }, LONG))
        << "press " << press;
    s.send(" ");
    ASSERT_TRUE(s.waitUntil(
        [&] { return static_cast<int>(readTrace(tracePath).writes.size()) > press + 1; }, LONG))
        << "press " << press;
  }
}

// --- the start screen --------------------------------------------------------------------------

TEST(LedboardStartScreen, PaintsTheGridAtTheTopLeftOfEveryTerminalSize) {
  for (const auto& [cols, rows] : {std::pair{80, 25}, std::pair{100, 30}, std::pair{80, 24}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    PtySession s = startLedboard({.cols = cols, .rows = rows});
    ASSERT_TRUE(waitForStartScreen(s)) << s.screenText();
    expectStartScreen(s);
    EXPECT_FALSE(s.cursorVisible());
    EXPECT_FALSE(s.everUsedAltScreen());
    EXPECT_EQ(s.unansweredReplies(), "");
  }
}

TEST(LedboardStartScreen, TheLastScreenStaysWhenTheProgramEnds) {
  // The counter takes "c" from the file, then ends at its first switch wait: end of input.
  TempDir dir;
  PtySession s = startLedboard({.stdinFile = dir.file("keys", "c")});
  ASSERT_EQ(s.waitExit(LONG), 0);
  expectGrid(s, COUNTER_HEADER, BLUE, 25);
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursorRow(), 6);
  EXPECT_EQ(s.cursorCol(), 1);
  EXPECT_FALSE(s.everUsedAltScreen());
}

// The shell's prompt after Esc starts a line of its own: on the line after the output when that
// stopped past column 1, on the output's own line when it stopped at column 1; the screen above
// stays as it was. With standard output redirected, the printed bytes stay exactly as printed.
TEST(LedboardExit, TheShellsPromptStartsALineOfItsOwn) {
  const struct {
    const char* what;
    int presses;
    bool redirected;
    int promptRow;
    std::string printed;  // the end of the redirected output
  } CASES[] = {
      {"past column 1", 2, false, 7, ""},
      {"at column 1", 0, false, 6, ""},
      // The terminal shows the cleared screen alone, its output position at the top left.
      {"past column 1, the output redirected", 2, true, 1, "0 1 "},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string redirection = c.redirected ? " >'" + dir.file("stdout") + "'" : "";
    PtySession s("/bin/sh", {"-c", "\"$0\"" + redirection + "; printf 'PROMPT> '", LEDBOARD_BINARY},
                 {.rows = 30, .environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"}});
    s.send("c");
    const auto shown = [&] { return c.redirected ? fileText(dir.file("stdout")) : s.screenText(); };
    ASSERT_TRUE(s.waitUntil([&] { return shown().find("COUNTER PROGRAM") != std::string::npos; }, LONG) &&
                s.waitQuiet(100ms, LONG))
        << shown();
    for (int press = 0; press < c.presses; ++press) {
      const std::size_t quiet = s.output().size();
      s.send(" ");
      ASSERT_TRUE(s.waitUntil([&] { return s.output().size() > quiet; }, LONG));
      s.waitQuiet(1200ms, LONG);  // past the settle delay
    }
    std::vector<std::string> rows;
    for (int row = 1; row < c.promptRow; ++row) rows.push_back(s.rowText(row));
    s.send("\x1b");
    ASSERT_EQ(s.waitExit(LONG), 0);
    ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(c.promptRow) == "PROMPT>"; }, LONG)) << s.screenText();
    for (int row = 1; row < c.promptRow; ++row) EXPECT_EQ(s.rowText(row), rows[static_cast<std::size_t>(row - 1)]);
    if (c.redirected) {
      const std::string output = fileText(dir.file("stdout"));
      EXPECT_TRUE(output.ends_with("\r\n" + c.printed)) << output;
    } else if (c.presses > 0) {
      EXPECT_EQ(s.rowTextTrimmed(6), "0 1");
    }
  }
}

// --- keys at the menu --------------------------------------------------------------------------

TEST(LedboardMenu, KeyTypedBeforeTheStartScreenIsTheMenusFirstKey) {
  PtySession s = startLedboard();
  s.send("d");
  ASSERT_TRUE(waitForHeader(s, DICE_HEADER)) << s.screenText();
  expectGrid(s, DICE_HEADER, BLUE, 25);
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursorRow(), 6);
  EXPECT_EQ(s.cursorCol(), 1);
}

struct MenuKeyCase {
  const char* name;
  std::string keys;
  std::string echoGlyph;  // what the key's echo leaves on row 21; empty: nothing visible
  int nextEchoRow;        // where the echo of the key typed after it lands
  bool clearsScreen;
  bool beeps;
};

// Each key is followed by "x": where that lands shows what the key's echo did, and that the menu
// read on instead of starting a mode.
TEST(LedboardMenu, EchoesEveryKeyThroughTheControlCodes) {
  const MenuKeyCase cases[] = {
      // Function and editing keys echo code 0, a blank, though their scan codes are "C", "D", "R".
      {"F9", "\x1b[20~", "", 22, false, false},
      {"F10", "\x1b[21~", "", 22, false, false},
      {"Insert", "\x1b[2~", "", 22, false, false},
      {"Enter", "\r", "", 23, false, false},
      {"Ctrl+J", "\n", "", 23, false, false},
      {"Tab", "\t", "", 22, false, false},
      {"Ctrl+G", "\x07", "", 22, false, true},
      {"Ctrl+K", "\x0b", "", 2, false, false},
      {"Ctrl+L", "\x0c", "", 2, true, false},
      {"lone Esc", "\x1b", "\u2190", 22, false, false},
  };
  for (const MenuKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession s = startLedboard();
    ASSERT_TRUE(waitForStartScreen(s));
    s.send(c.keys);
    if (!c.echoGlyph.empty()) {
      // The glyph must come on its own: an Esc is one key once nothing follows it for a moment.
      ASSERT_TRUE(s.waitUntil([&] { return s.cell(21, 1).text == c.echoGlyph; }, LONG))
          << s.screenText();
    }
    s.send("x");
    ASSERT_TRUE(s.waitUntil([&] { return s.cell(c.nextEchoRow, 1).text == "x"; }, LONG))
        << s.screenText();

    std::vector<std::string> expected =
        c.clearsScreen ? std::vector<std::string>(25) : rowTexts(startScreenLines());
    if (!c.echoGlyph.empty()) expected[20] = c.echoGlyph;
    expected[static_cast<std::size_t>(c.nextEchoRow - 1)] = "x";
    EXPECT_EQ(s.screenText(), joined(expected, 25));
    EXPECT_EQ(s.cell(c.nextEchoRow, 1),
              (Cell{.text = "x", .fg = palette(LIGHT_RED), .bg = palette(BLUE)}));
    for (int row = 1; row <= 25; ++row) {
      const int background = row == 25 && !c.clearsScreen ? BLACK : BLUE;
      EXPECT_EQ(s.cell(row, 80).bg, palette(background)) << "row " << row;
    }
    EXPECT_EQ(s.output().find('\x07') != std::string::npos, c.beeps);
    EXPECT_EQ(s.waitExit(0ms), std::nullopt) << "the menu ended";
  }
}

// --- the modes, driven by Space --------------------------------------------------------------

// A mode started from the start screen on the virtual board, every port access traced.
class LedboardModes : public ::testing::Test {
 protected:
  // Starts ledboard, types `key` at the start screen and waits for the mode's whole header.
  ::testing::AssertionResult startMode(const char* key, const std::vector<ScreenLine>& header) {
    session = std::make_unique<PtySession>(LEDBOARD_BINARY, std::vector<std::string>{},
                                           PtyOptions{.environment = hermetic({"LEDBOARD_TRACE=" + trace})});
    if (!waitForStartScreen(*session)) {
      return ::testing::AssertionFailure() << "no start screen:\n" << session->screenText();
    }
    session->send(key);
    if (!waitForHeader(*session, header)) {
      return ::testing::AssertionFailure() << "no header:\n" << session->screenText();
    }
    return ::testing::AssertionSuccess();
  }

  TempDir dir;
  const std::string trace = dir.file("trace");
  std::unique_ptr<PtySession> session;
};

TEST_F(LedboardModes, SpacePressesStepTheCounterAndEscLeavesItsScreen) {
  ASSERT_TRUE(startMode("c", COUNTER_HEADER));
  PtySession& s = *session;
  pressSpace(s, trace, 3);
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(6) == "0 1 2"; }, LONG))
      << s.screenText();

  const std::vector<Cell> before = allCells(s);
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  expectSameCells(before, s);
  std::vector<ScreenLine> expected = COUNTER_HEADER;
  expected.push_back({6, "0 1 2", LIGHT_RED, false});
  expectGrid(s, expected, BLUE, 25);
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursorRow(), 7) << "the line after the output, for the shell's prompt";
  EXPECT_EQ(s.cursorCol(), 1);

  EXPECT_EQ(readTrace(trace).writes, (std::vector<int>{255, 0, 1, 2}));
}

// A held Space repeats about thirty times a second while the counter takes one key per read of the keys:
// the switch must follow the key, not the repeats still queued, so counting stops on release.
TEST_F(LedboardModes, LettingGoOfAHeldSpaceStopsTheCounting) {
  ASSERT_TRUE(startMode("c", COUNTER_HEADER));
  PtySession& s = *session;
  for (int repeat = 0; repeat < 45; ++repeat) {  // about 1.5 s of key repeat
    s.send(" ");
    s.waitQuiet(std::chrono::milliseconds(33), std::chrono::milliseconds(33));
  }
  const auto writes = [&] { return readTrace(trace).writes.size(); };
  s.waitQuiet(std::chrono::milliseconds(2500), LONG);
  const std::size_t afterRelease = writes();
  EXPECT_LE(afterRelease, 1U + 3U) << "255 and at most a digit per second held, plus one";
  s.waitQuiet(std::chrono::milliseconds(2500), LONG);
  EXPECT_EQ(writes(), afterRelease) << "no count after the key was let go";
  s.send("\x1b");
  EXPECT_EQ(s.waitExit(LONG), 0);
}

TEST_F(LedboardModes, SpacePressesRollTheDiceFromOneToSix) {
  ASSERT_TRUE(startMode("d", DICE_HEADER));
  PtySession& s = *session;
  constexpr int PRESSES = 3;
  pressSpace(s, trace, PRESSES);
  // Each number is a space, the digit and a space, running on along row 6.
  const auto numbersShown = [&] {
    for (int press = 0; press < PRESSES; ++press) {
      const std::string number = s.rowText(6).substr(static_cast<std::size_t>(3 * press), 3);
      if (number[0] != ' ' || number[1] < '1' || number[1] > '6' || number[2] != ' ') return false;
    }
    return true;
  };
  ASSERT_TRUE(s.waitUntil(numbersShown, LONG)) << s.screenText();
  EXPECT_EQ(s.rowText(6).substr(3 * PRESSES), std::string(80 - 3 * PRESSES, ' '));

  const std::vector<Cell> before = allCells(s);
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  expectSameCells(before, s);
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursorRow(), 7) << "the line after the output, for the shell's prompt";
  EXPECT_EQ(s.cursorCol(), 1);

  // The board shows what the screen shows.
  const Trace written = readTrace(trace);
  ASSERT_EQ(written.writes.size(), 1u + PRESSES);
  EXPECT_EQ(written.writes[0], 255);
  for (int press = 0; press < PRESSES; ++press) {
    EXPECT_EQ(std::string(1, static_cast<char>('0' + written.writes[static_cast<std::size_t>(press + 1)])),
              s.cell(6, 2 + 3 * press).text)
        << "press " << press;
  }
}

// --- a terminal it cannot draw on ------------------------------------------------------------

TEST(LedboardTerminal, RefusesATerminalThatCannotPositionTheCursorBeforeDrawingAnything) {
  const struct {
    std::string term;  // empty: TERM unset
    std::string said;  // a part of the message
  } CASES[] = {
      {"dumb", "(TERM=dumb) cannot position the cursor"},
      {"vt52", "(TERM=vt52) cannot position the cursor"},  // its terminfo entry is not ANSI
      {"", "TERM is not set"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.said);
    TempDir dir;
    const std::string errors = dir.file("stderr");
    PtySession s = startLedboard({.term = c.term, .stderrFile = errors});
    ASSERT_EQ(s.waitExit(LONG), 1);
    EXPECT_EQ(s.output(), "");
    const std::string message = fileText(errors);
    EXPECT_NE(message.find(c.said), std::string::npos) << message;
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
  }
}

// Common over SSH: the type is simply not in this machine's terminfo, and is taken to be ANSI.
TEST(LedboardTerminal, DrawsOnATerminalTypeThatTerminfoDoesNotKnow) {
  PtySession s = startLedboard({.term = "no-such-terminal-here"});
  ASSERT_TRUE(waitForStartScreen(s)) << s.screenText();
  expectStartScreen(s);
}

}  // namespace
}  // namespace e2e
