// The pty harness proved on small shell programs before it is trusted with ledboard.
#include "e2e_support.h"
#include "pty_harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may take seconds to start a shell; a passing test never waits this.
constexpr std::chrono::milliseconds LONG = 20s;

// The script travels as one argument after -c, so it needs no further quoting for the harness, and
// $$ in it is the pid of the session's own child.
PtySession shell(const std::string& script, PtyOptions options = {}) {
  return PtySession("/bin/sh", {"-c", script}, std::move(options));
}


// The iterator's own descriptor for the directory is in the listing too, so the count is one too
// high. Each call has the same excess, so compare two results and don't use one alone.
int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Gone or a zombie: either way it runs no more (a reparented zombie is its new parent's to reap).
bool processIsDead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter follows the name in parentheses, and the name may itself hold spaces or a
  // ')', so the last ')' is the one to look for. In "7 (sleep) Z 1" it is at index 8, and index 10
  // holds the Z.
  const auto afterName = line.rfind(')');
  return afterName != std::string::npos && line.substr(afterName + 2, 1) == "Z";
}

// Polls `predicate` until it holds or LONG has passed.
bool eventually(const std::function<bool()>& predicate) {
  const auto deadline = std::chrono::steady_clock::now() + LONG;
  // The predicate is tested before the clock, so it runs at least once and once more after the
  // last sleep.
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(PtyHarness, SgrTextLandsInItsCellsWithPaletteColoursAndBlink) {
  PtySession s = shell(
      "printf '\\033[3;5H\\033[34;47mA\\033[5;93;41mB\\033[0;1;7mC\\033[0m\\342\\230\\272'");
  ASSERT_EQ(s.waitExit(LONG), 0);

  // SGR 34 and 47 are palette entries 4 and 7; the bright 93 is 8 + 3 = 11. The 0 before C clears
  // colours and blink, so C is back at the defaults with only bold and reverse. Column 4 proves
  // that the cursor move itself writes nothing.
  const std::pair<int, Cell> expected[] = {
      {4, Cell{}},
      {5, Cell{.text = "A", .fg = 4, .bg = 7}},
      {6, Cell{.text = "B", .fg = 11, .bg = 1, .blink = true}},
      {7, Cell{.text = "C", .bold = true, .reverse = true}},
      {8, Cell{.text = "\xE2\x98\xBA"}},
  };
  for (const auto& [col, cell] : expected) EXPECT_EQ(s.cell(3, col), cell) << "column " << col;
  EXPECT_EQ(s.rowTextTrimmed(3), "    ABC\xE2\x98\xBA");
  // Padding counts columns, not bytes: 4 blanks, 3 letters and one three-byte symbol fill 8
  // columns, which leaves 72.
  EXPECT_EQ(s.rowText(3), "    ABC\xE2\x98\xBA" + std::string(72, ' '));
  EXPECT_EQ(s.rowText(1), std::string(80, ' '));
  EXPECT_EQ(s.cursorRow(), 3);
  EXPECT_EQ(s.cursorCol(), 9);
  EXPECT_NE(s.output().find("\x1b[3;5H\x1b[34;47mA"), std::string::npos);
}

TEST(PtyHarness, TracksCursorVisibility) {
  // The read holds the child between the two sequences; without it both could arrive before the
  // first look and the hidden state would be missed.
  PtySession s = shell("printf '\\033[?25l'; read x; printf '\\033[?25h'");
  ASSERT_TRUE(s.waitUntil([&] { return !s.cursorVisible(); }, LONG));
  s.send("\n");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_TRUE(s.cursorVisible());
}

TEST(PtyHarness, ChildSeesTheChosenSize) {
  for (const auto& [cols, rows] : {std::pair{100, 30}, std::pair{80, 24}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    PtySession s = shell("stty size", {.cols = cols, .rows = rows});
    ASSERT_EQ(s.waitExit(LONG), 0);
    // stty prints rows before columns, the reverse of the options' order.
    EXPECT_EQ(s.rowTextTrimmed(1), std::to_string(rows) + " " + std::to_string(cols));
    EXPECT_EQ(s.rowText(rows).size(), static_cast<std::size_t>(cols));
    EXPECT_THROW(s.cell(rows + 1, 1), std::out_of_range);
    EXPECT_THROW(s.cell(1, cols + 1), std::out_of_range);
  }
}

TEST(PtyHarness, ResizeDeliversSigwinchAndResizesTheScreen) {
  // A shell runs a trap only once its foreground command has ended, so the short sleeps bound the
  // delay. END starts at column 98 of row 30, which exists only on the enlarged screen.
  PtySession s = shell(
      "trap 'stty size; printf \"\\033[30;98HEND\"; exit 0' WINCH; echo ready; "
      "while :; do sleep 0.05; done",
      {.cols = 80, .rows = 24});
  // SIGWINCH is ignored by default: a resize before the trap is set would be lost and the loop
  // would never end.
  ASSERT_TRUE(s.waitForText("ready", LONG));
  s.resize(100, 30);
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(s.rowTextTrimmed(2), "30 100");
  EXPECT_EQ(s.rowText(30), std::string(97, ' ') + "END");
  EXPECT_EQ(s.rows(), 30);
  EXPECT_EQ(s.cols(), 100);
}

TEST(PtyHarness, EnvironmentHasTermAndExtrasButNoLinesOrColumns) {
  ::setenv("COLUMNS", "7", 1);
  // ${NAME-none} gives none only for an unset variable, not for an empty one. The entry with '='
  // sets its variable; the bare HOME must remove it.
  PtySession s = shell("echo \"$TERM,$LEDBOARD_PORT,${COLUMNS-none},${HOME-none}\"",
                       {.environment = {"LEDBOARD_PORT=virtual", "HOME"}});
  ::unsetenv("COLUMNS");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(s.rowTextTrimmed(1), "xterm-256color,virtual,none,none");
}

TEST(PtyHarness, StdinFromDevNullWhileStdoutIsTheTerminal) {
  PtySession s = shell(
      "[ -t 0 ] || echo stdin-redirected; [ -t 1 ] && echo stdout-terminal; cat; "
      "stty size </dev/tty",
      {.cols = 80, .rows = 24, .stdinFile = "/dev/null"});
  ASSERT_EQ(s.waitExit(LONG), 0);
  const std::string expected = "stdin-redirected\nstdout-terminal\n24 80\n";
  EXPECT_EQ(s.screenText().substr(0, expected.size()), expected);
}

TEST(PtyHarness, StdoutToFileWhileTheTerminalStaysControlling) {
  const std::string path = ::testing::TempDir() + "e2e_harness_stdout.txt";
  {
    PtySession s = shell(
        "[ -t 0 ] && echo stdin-terminal; [ -t 1 ] || echo stdout-redirected; "
        "echo on-terminal >/dev/tty",
        {.stdoutFile = path});
    ASSERT_EQ(s.waitExit(LONG), 0);
    // The terminal turns the newline into "\r\n"; the redirected lines reach the file with a plain
    // "\n".
    EXPECT_EQ(s.output(), "on-terminal\r\n");
  }
  EXPECT_EQ(fileText(path), "stdin-terminal\nstdout-redirected\n");
  std::filesystem::remove(path);
}

TEST(PtyHarness, ReportsExitStatusAndSignalDeath) {
  struct Case {
    const char* script;
    int status;
    std::optional<int> signal;
  };
  const Case cases[] = {
      {"exit 0", 0, std::nullopt},
      {"exit 3", 3, std::nullopt},
      {"kill -TERM $$", 128 + SIGTERM, SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtySession s = shell(c.script);
    EXPECT_EQ(s.waitExit(LONG), c.status);
    EXPECT_EQ(s.terminatingSignal(), c.signal);
    // A child can be reaped only once, so a second call has to return the remembered status.
    EXPECT_EQ(s.waitExit(0ms), c.status);
  }
}

TEST(PtyHarness, SignalReachesARunningChild) {
  // Started while this process ignores SIGINT: the child must still get the default action.
  struct sigaction ignore {};
  struct sigaction previous {};
  // An ignored signal stays ignored across fork and exec, so the harness has to restore the
  // default itself.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &previous);
  // exec puts sleep in the shell's place, so the process that SIGINT ends is the session's own
  // child, giving 128 + 2 = 130.
  PtySession s = shell("echo ready; exec sleep 60");
  ::sigaction(SIGINT, &previous, nullptr);
  ASSERT_TRUE(s.waitForText("ready", LONG));
  EXPECT_TRUE(s.waitQuiet(100ms, LONG));
  EXPECT_EQ(s.waitExit(0ms), std::nullopt);
  s.signal(SIGINT);
  EXPECT_EQ(s.waitExit(LONG), 128 + SIGINT);
}

TEST(PtyHarness, SendSlowlyTypesIntoTheChild) {
  PtySession s = shell("read line; echo \"got:$line\"");
  s.sendSlowly("hi there\n", 5ms);
  ASSERT_EQ(s.waitExit(LONG), 0);
  // Row 1 is the terminal's echo of the typing, row 2 the child's answer.
  EXPECT_EQ(s.rowTextTrimmed(1), "hi there");
  EXPECT_EQ(s.rowTextTrimmed(2), "got:hi there");
}

TEST(PtyHarness, ModesTextIsWhatSttyPrints) {
  // The line of modes can be longer than 80 columns; at 200 it stays whole on row 1.
  PtySession s = shell("stty -g", {.cols = 200});
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(s.rowTextTrimmed(1), modesText(s.initialModes()));
}

TEST(PtyHarness, CurrentModesFollowTheChildAndOutliveIt) {
  PtySession s = shell(
      "old=$(stty -g); stty raw -echo; echo changed; read x; stty \"$old\"; echo restored; "
      "read y; stty raw");
  ASSERT_TRUE(s.waitForText("changed", LONG));
  // The child is blocked in read x here, so the raw modes can't change under the look.
  const termios raw = s.currentModes();
  EXPECT_FALSE(sameModes(raw, s.initialModes()));
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0U);

  s.send("\n");
  // The text is printed after stty has put the old modes back, so seeing it means they are in
  // force.
  ASSERT_TRUE(s.waitForText("restored", LONG));
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
      << modesText(s.currentModes()) << " vs " << modesText(s.initialModes());

  s.send("\n");
  ASSERT_EQ(s.waitExit(LONG), 0);
  // The last stty raw comes just before the exit, so this look needs modes that can still be read
  // after the child has gone.
  EXPECT_EQ(s.currentModes().c_lflag & ICANON, 0U);
}

TEST(PtyHarness, RecordsAltScreenAndQueriesWithoutAnswering) {
  PtySession plain = shell("printf plain");
  ASSERT_EQ(plain.waitExit(LONG), 0);
  EXPECT_FALSE(plain.everUsedAltScreen());
  EXPECT_EQ(plain.unansweredReplies(), "");

  PtySession asking = shell("printf '\\033[?1049hX\\033[?1049l\\033[6n'");
  ASSERT_EQ(asking.waitExit(LONG), 0);
  EXPECT_TRUE(asking.everUsedAltScreen());
  // Leaving the alternate screen restores the saved cursor, so the X has not moved it and the
  // report names row 1, column 1.
  EXPECT_EQ(asking.unansweredReplies(), "\x1b[1;1R");
  EXPECT_EQ(asking.rowTextTrimmed(1), "");
}

TEST(PtyHarness, EndsLeaveNoProcessesOrDescriptors) {
  // Counted before the failed start below, so a descriptor leaked there shows as well.
  const int before = openDescriptorCount();
  EXPECT_THROW(PtySession("/nonexistent/program", {}), std::runtime_error);
  pid_t child = -1;
  pid_t sleeper = -1;
  {
    // The sleeper ignores the hang-up its session leader's end sends: only the group kill ends it.
    PtySession s = shell("trap '' HUP; sleep 60 & echo $!; wait");
    // Waiting for the newline keeps a pid that arrives in pieces from being read half.
    ASSERT_TRUE(s.waitUntil([&] { return s.output().find('\n') != std::string::npos; }, LONG));
    child = s.pid();
    sleeper = std::stoi(s.rowTextTrimmed(1));
  }
  EXPECT_EQ(openDescriptorCount(), before);
  // Signal 0 only asks whether the pid exists. A zombie would still count as existing, so ESRCH
  // shows that the child was reaped too.
  EXPECT_EQ(::kill(child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(eventually([&] { return processIsDead(sleeper); }));
}

}  // namespace
}  // namespace e2e
