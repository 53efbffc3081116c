#include "console/terminal/window_title.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen/text_screen.h"
#include "console/terminal/terminal_display.h"
#include "console/terminal/terminal_view.h"
#include "support/console_with_panel.h"

namespace console {
namespace {

TEST(WindowTitle, ShownOnTerminalsThatShowTitlesNeverOnTheConsole) {
  const struct {
    const char* term;
    const char* toStatusLine;  // the type's terminfo tsl, as the caller looks it up
    bool shown;
  } CASES[] = {
      {"xterm", "", true},
      {"xterm-256color", "", true},  // also VTE, Konsole, alacritty and most others
      {"xterm-kitty", "", true},
      {"screen", "", true},
      {"screen.xterm-256color", "", true},
      {"tmux-256color", "\x1b]0;", true},
      {"foot-direct", "", true},
      {"rxvt-unicode-256color", "\x1b]2;", true},
      {"st-256color", "", true},
      {"vte-256color", "", true},
      {"a-new-terminal", "\x1b]2;", true},  // named nowhere, but terminfo says it takes OSC
      {"linux", "", false},
      {"vt100", "", false},
      {"vt220", "", false},
      {"ansi", "", false},
      {"a-new-terminal", "", false},  // unknown and no status line: left alone
      {"hpterm", "\x1b&f0a", false},  // a status line, but not set by OSC
      {"sterm", "", false},           // "st" is a family, not a prefix
      {"", "\x1b]2;", false},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(showsWindowTitle(c.term, c.toStatusLine), c.shown) << "TERM=" << c.term;
  }
}

TEST(WindowTitle, TheStatusLineComesFromThisMachinesTerminfo) {
  // tmux-256color (ncurses-base) has one, set by OSC; linux and unknown types have none.
  EXPECT_TRUE(lookUpStatusLine("tmux-256color").starts_with("\x1b]"));
  EXPECT_EQ(lookUpStatusLine("linux"), "");
  EXPECT_EQ(lookUpStatusLine("no-such-terminal-anywhere"), "");
  EXPECT_EQ(lookUpStatusLine(nullptr), "");
}

// Each screen's hint puts the key that matters there first, within what a status line that cuts
// titles at 21 characters (tmux's) still shows.
TEST(WindowTitle, EachScreensHintNamesItsKeyFirst) {
  const struct {
    bool virtualBoard;
    std::string start;
    std::string mode;
  } CASES[] = {
      {true, "ledboard: C, D or R to start; Space presses S2; Esc ends a mode", "Space presses S2; Esc ends ledboard"},
      {false, "ledboard: C, D or R to start; press S2 on the board; Esc ends a mode; board: GPIO lines of gpiochip0",
       "press S2 on the board; Esc ends ledboard; board: GPIO lines of gpiochip0"},
  };
  for (const auto& c : CASES) {
    const TitleHints hints = titleHints(c.virtualBoard, "GPIO lines of gpiochip0");
    EXPECT_EQ(hints.start, c.start);
    EXPECT_EQ(hints.mode, c.mode);
    EXPECT_EQ(hints.start.substr(0, 21), "ledboard: C, D or R t");
    EXPECT_EQ(hints.mode.substr(0, 21), c.virtualBoard ? "Space presses S2; Esc" : "press S2 on the board");
  }
  // A device path is the user's: its control bytes cannot end the title early or act.
  for (const std::string& bytes : {titleShowBytes(titleHints(false, "Arduino on /dev/tty\x07\x1b]2;x").start),
                                   titleChangeBytes(titleHints(false, "Arduino on /dev/tty\x07\x1b]2;x").mode)}) {
    EXPECT_TRUE(bytes.ends_with("\x1b\\"));
    EXPECT_EQ(bytes.find_first_of("\x07\x1b", bytes.find("]2;")), bytes.size() - 2) << bytes;
  }
  EXPECT_TRUE(titleShowBytes("x").starts_with("\x1b[22;0t\x1b]2;")) << "the user's title saved first";
  EXPECT_EQ(titleChangeBytes("x"), "\x1b]2;x\x1b\\") << "nothing saved again";
}

// A mode's first read of its keys, or the dice's first settle delay, puts the mode's hint in the
// title, once, without saving the user's title a second time.
TEST(WindowTitle, TheTitleFollowsTheScreenIntoAMode) {
  const std::function<void(console::Console&)> FIRST_STEPS[] = {
      [](console::Console& c) { (void)c.pollKey(); },           // the counter's switch wait
      [](console::Console& c) { c.pause(std::chrono::milliseconds(5)); },  // the dice's settle delay
  };
  for (const auto& firstStep : FIRST_STEPS) {
    testsupport::ConsoleWithPanel rig({80, 25});
    rig.view.showTitle("ledboard: start");
    rig.view.showModeTitle("the mode");
    rig.console.clearScreen();
    EXPECT_EQ(rig.vt.title(), "ledboard: start");
    rig.keyboard.type("c");
    (void)rig.console.waitKey();  // the menu's key
    EXPECT_EQ(rig.vt.title(), "ledboard: start") << "the menu is still the start screen";
    rig.console.clearScreen();
    const std::size_t before = rig.terminal.writes.size();
    firstStep(rig.console);
    EXPECT_EQ(rig.vt.title(), "the mode");
    (void)rig.console.pollKey();
    std::string since;
    for (std::size_t i = before; i < rig.terminal.writes.size(); ++i) since += rig.terminal.writes[i].bytes;
    EXPECT_EQ(since.find("\x1b[22;0t"), std::string::npos) << "the user's title saved again: " << since;
    EXPECT_EQ(since.find("\x1b]2;"), since.rfind("\x1b]2;")) << "told more than once: " << since;
    rig.vt.feed(rig.restore.bytes());
    EXPECT_EQ(rig.vt.title(), "") << "the restore takes the mode's title away as well";
  }
}

// Drawn through the terminal view on an emulated terminal: the hint is the title from the first
// paint, and the restore leaves no title of ours.
TEST(WindowTitle, TheViewShowsTheHintAndEveryExitTakesItAway) {
  testsupport::ConsoleWithPanel rig({80, 25});
  rig.view.showTitle("ledboard: the hint");
  EXPECT_EQ(rig.vt.title(), "");
  rig.console.clearScreen();
  EXPECT_EQ(rig.vt.title(), "ledboard: the hint");
  EXPECT_NE(rig.terminal.writes.front().bytes.find("\x1b[22;0t"), std::string::npos) << "the user's title saved first";
  rig.console.printLine("text");
  EXPECT_EQ(rig.terminal.writes.back().bytes.find("\x1b]2;"), std::string::npos) << "sent once, not at each change";
  rig.vt.feed(rig.restore.bytes());
  EXPECT_EQ(rig.vt.title(), "") << "cleared where the terminal keeps no stack to take the user's from";
  EXPECT_NE(std::string(rig.restore.bytes()).find("\x1b[23;0t"), std::string::npos) << "the user's title taken back";
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// However stops and continues come, the user's title is pushed once per showing of the hint and
// popped as often: only a stop whose handler put the terminal back popped it.
TEST(WindowTitle, EveryStopAndContinuePushesTheTitleAsOftenAsItIsPopped) {
  enum Step { PAINT, STOP, CONTINUE };
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::size_t pushes;
  } CASES[] = {
      {"a stop through the handler", {PAINT, STOP, CONTINUE}, 2},
      {"two of them", {PAINT, STOP, CONTINUE, PAINT, STOP, CONTINUE}, 3},
      {"SIGSTOP, or a continue alone", {PAINT, CONTINUE}, 1},
      {"a stop before the first paint, continued before it", {STOP, CONTINUE, PAINT}, 1},
      {"a stop before the first paint, continued after it", {STOP, PAINT, CONTINUE}, 1},
      {"a stop through the handler, then SIGSTOP", {PAINT, STOP, CONTINUE, CONTINUE}, 2},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    int stopped[2] = {-1, -1};
    ASSERT_EQ(::pipe2(stopped, O_CLOEXEC | O_NONBLOCK), 0);
    std::string sent;  // all the terminal got, in order
    {
      testsupport::ConsoleWithPanel rig({80, 25}, stopped[1]);
      rig.view.showTitle("ledboard: the hint");
      const auto takeStopBytes = [&] {
        char bytes[512];
        for (ssize_t got; (got = ::read(stopped[0], bytes, sizeof bytes)) > 0;) {
          sent.append(bytes, static_cast<std::size_t>(got));
          rig.vt.feed({bytes, static_cast<std::size_t>(got)});
        }
      };
      std::size_t written = 0;
      const auto takeWrites = [&] {
        for (; written < rig.terminal.writes.size(); ++written) sent += rig.terminal.writes[written].bytes;
      };
      for (const Step step : c.steps) {
        takeWrites();
        if (step == PAINT) rig.console.printLine("text");
        if (step == STOP) rig.restore.putBack();  // as the stop's handler does
        if (step == CONTINUE) rig.view.repaint(rig.screen, true);
        takeWrites();
        takeStopBytes();
      }
      EXPECT_EQ(rig.vt.title(), "ledboard: the hint") << "shown again once continued";
      rig.console.restore();
      takeStopBytes();
    }
    ::close(stopped[0]);
    ::close(stopped[1]);
    EXPECT_EQ(occurrences(sent, "\x1b[22;0t"), c.pushes);
    EXPECT_EQ(occurrences(sent, "\x1b[23;0t"), c.pushes);
  }
}

TEST(WindowTitle, WithoutAHintTheTitleIsLeftAlone) {
  testsupport::ConsoleWithPanel rig({80, 25});
  rig.console.clearScreen();
  rig.vt.feed(rig.restore.bytes());
  for (const auto& write : rig.terminal.writes) {
    EXPECT_EQ(write.bytes.find("\x1b]"), std::string::npos);
  }
  EXPECT_EQ(std::string(rig.restore.bytes()).find("\x1b]"), std::string::npos);
  EXPECT_EQ(std::string(rig.restore.bytes()).find("23;0t"), std::string::npos);
  EXPECT_EQ(rig.terminal.writes.front().bytes.find("22;0t"), std::string::npos);
}

}  // namespace
}  // namespace console
