// The real ledboard's frame on a pseudo-terminal: every exit, the error report, signals and
// the interrupt keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "pty_harness.h"
#include "support/emulation.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may be slow to start the program; a passing test never waits this.
constexpr std::chrono::milliseconds LONG = 20s;

// The start screen's rows 1 to 25, trailing blanks trimmed.
std::vector<std::string> startScreenRows() {
  std::vector<std::string> rows(25);
  rows[4] = rows[7] = spaced(17, std::string(38, '*'));
  rows[5] = spaced(25, "Quorvelinkatronix");
  rows[6] = spaced(22, "---LED Display Driver---");
  rows[9] = spaced(17, "MAKE SURE THAT THE COMPUTER DRIVEN LED");
  rows[10] = spaced(11, "DISPLAY BOARD IS CONNECTED TO THE PARALLEL COMPUTER");
  rows[11] = spaced(17, "PORT AND APPLY POWER TO THE CIRCUIT");
  rows[14] = spaced(13, "PRESS THE D KEY TO BEGIN THE DICE PROGRAM");
  rows[16] = spaced(13, "PRESS THE C KEY TO BEGIN THE COUNTER PROGRAM");
  rows[18] = spaced(13, "PRESS THE R KEY TO BEGIN THE RANDOM NUMBER SELECTOR");
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (row > 0) text += '\n';
    text += rows[row];
  }
  return text;
}

PtySession startLedboard(PtyOptions options = {}) {
  std::vector<std::string> environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"};
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  options.environment = std::move(environment);
  return PtySession(LEDBOARD_BINARY, {}, std::move(options));
}

bool waitForStartScreen(PtySession& s) {
  const std::string lastText = startScreenRows()[18];
  // The last text shows before the line end after it: the screen is whole once output stops.
  return s.waitUntil([&] { return s.rowTextTrimmed(19) == lastText; }, LONG) && s.waitQuiet(100ms, LONG);
}

bool waitForCounter(PtySession& s) {
  return s.waitUntil([&] { return s.rowTextTrimmed(5) == COUNTER_ESCAPE_LINE; }, LONG) && s.waitQuiet(100ms, LONG);
}

// A file of its own for one test's standard input, removed afterwards.
class InputFile {
 public:
  explicit InputFile(const std::string& content) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("ledboard-e2e-" + std::to_string(::getpid()) + "-" + test->name() + ".keys");
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~InputFile() { std::filesystem::remove(path_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

struct EndingCase {
  const char* name;
  std::optional<std::string> input;  // standard input's bytes; unset: the terminal
  std::string modeKey;               // typed once the start screen shows
  int signal;                        // sent once the screen is up; 0: none
  bool escape;                       // Esc typed once the screen is up
  int status;
  int cursorRow;  // where the cursor shows at the end: right after the last output
  int cursorCol;
};

TEST(LedboardFrame, EveryEndingLeavesTheTerminalAsItFoundIt) {
  const EndingCase cases[] = {
      {"Esc in the counter", std::nullopt, "c", 0, true, 0, 6, 1},
      {"end of input in the counter", "c", "", 0, false, 0, 6, 1},
      {"end of input at the menu", "", "", 0, false, 255, 23, 1},
      {"SIGTERM at the menu", std::nullopt, "", SIGTERM, false, 128 + SIGTERM, 21, 1},
      {"SIGHUP at the menu", std::nullopt, "", SIGHUP, false, 128 + SIGHUP, 21, 1},
      {"SIGTERM in the switch wait", std::nullopt, "c", SIGTERM, false, 128 + SIGTERM, 6, 1},
      {"SIGHUP in the switch wait", std::nullopt, "c", SIGHUP, false, 128 + SIGHUP, 6, 1},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<InputFile> input;
    if (c.input) input.emplace(*c.input);
    PtyOptions options{.modes = unusualModes()};
    if (input) options.stdinFile = input->path();
    PtySession s = startLedboard(std::move(options));

    std::vector<Cell> before;
    if (!c.input) {
      ASSERT_TRUE(waitForStartScreen(s)) << s.screenText();
      if (!c.modeKey.empty()) {
        s.send(c.modeKey);
        ASSERT_TRUE(waitForCounter(s)) << s.screenText();
      }
      before = allCells(s);
      if (c.escape) s.send("\x1b");
      if (c.signal != 0) s.signal(c.signal);
    }
    ASSERT_EQ(s.waitExit(LONG), c.status);
    if (c.signal != 0) {
      EXPECT_EQ(s.terminatingSignal(), c.signal);
    }
    // Nothing is cleared, written or scrolled at exit.
    if (!before.empty()) {
      expectSameCells(before, s);
    }
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
        << modesText(s.currentModes()) << "\nwas\n" << modesText(s.initialModes());
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_EQ(s.cursorRow(), c.cursorRow);
    EXPECT_EQ(s.cursorCol(), c.cursorCol);
  }
}

void expectTheTerminalPutBackBy(int sig) {
  SCOPED_TRACE(::strsignal(sig));
  PtySession s = startLedboard({.modes = unusualModes()});
  ASSERT_TRUE(waitForStartScreen(s)) << s.screenText();
  s.signal(sig);
  ASSERT_EQ(s.waitExit(LONG), 128 + sig);
  EXPECT_EQ(s.terminatingSignal(), sig);
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
      << modesText(s.currentModes()) << "\nwas\n" << modesText(s.initialModes());
  EXPECT_TRUE(s.cursorVisible());
}

TEST(LedboardFrame, EverySignalThatEndsTheProcessPutsTheTerminalBackFirst) {
  const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,   SIGVTALRM, SIGPROF,  SIGSYS,
                         SIGTRAP, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGABRT};
  for (const int sig : signals) {
    expectTheTerminalPutBackBy(sig);
    if (HasFatalFailure()) return;
  }
}

TEST(LedboardFrame, TheTwoHighestRealTimeSignalsPutTheTerminalBackToo) {
  SKIP_UNDER_EMULATION("which has no host signal left to carry the target's two highest real-time ones");
  for (const int sig : {SIGRTMAX - 1, SIGRTMAX}) {
    expectTheTerminalPutBackBy(sig);
    if (HasFatalFailure()) return;
  }
}

TEST(LedboardFrame, StopSignalsPutTheTerminalBackAndTheScreenComesBackOnContinue) {
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(::strsignal(sig));
    std::vector<std::string> environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"};
    PtySession s(JOB_CONTROL_BINARY, {LEDBOARD_BINARY},
                 {.environment = environment, .modes = unusualModes()});
    ASSERT_TRUE(waitForStartScreen(s)) << s.screenText();
    const std::vector<Cell> before = allCells(s);
    const pid_t job = jobOf(s.pid());
    ASSERT_GT(job, 0);
    s.signal(sig);
    // Stopped with the terminal as it was before the program.
    ASSERT_TRUE(s.waitUntil([&] { return isStopped(job); }, LONG));
    ASSERT_TRUE(s.waitQuiet(100ms, LONG));
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
        << modesText(s.currentModes()) << "\nwas\n" << modesText(s.initialModes());
    EXPECT_TRUE(s.cursorVisible());
    s.signal(SIGCONT);
    ASSERT_TRUE(s.waitUntil([&] { return !s.cursorVisible(); }, LONG));
    ASSERT_TRUE(s.waitQuiet(100ms, LONG));
    expectSameCells(before, s);
    s.send("c");
    ASSERT_TRUE(waitForCounter(s)) << s.screenText();
    s.send("\x1b");
    ASSERT_EQ(s.waitExit(LONG), 0);
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
  }
}

// A shell's "ledboard &" and then "fg": the program stops at its first change of the terminal's
// modes and must make that change once it is in the foreground, or its keys would wait for Enter.
TEST(LedboardFrame, StartedInTheBackgroundItTakesTheTerminalWhenBroughtToTheForeground) {
  std::vector<std::string> environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"};
  PtySession s(JOB_CONTROL_BINARY, {"--background", LEDBOARD_BINARY}, {.environment = environment});
  ASSERT_TRUE(waitForStartScreen(s)) << s.screenText();
  EXPECT_EQ(s.currentModes().c_lflag & (ICANON | ECHO), 0U) << modesText(s.currentModes());
  s.send("c");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
      << modesText(s.currentModes()) << "\nwas\n" << modesText(s.initialModes());
}

// Whether the process sits in a write(2) that has not returned.
bool blockedInWrite(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(syscall >> number) && number == SYS_write;
}

TEST(LedboardFrame, AStalledTerminalDoesNotKeepAnEndingSignalFromEndingTheProgram) {
  SKIP_UNDER_EMULATION("whose /proc shows the host's system call numbers, so a blocked write cannot be seen");
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    PtySession s = startLedboard({.cols = 120, .rows = 40, .modes = unusualModes()});
    ASSERT_TRUE(s.waitForText("PRESS THE R KEY", LONG)) << s.screenText();
    ASSERT_TRUE(s.waitQuiet(100ms, LONG));
    // Nobody reads the terminal any more; every resize repaints until a write blocks.
    bool blocked = false;
    for (int i = 0; i < 4000 && !blocked; ++i) {
      s.resizeUnread(i % 2 == 0 ? 100 : 120, i % 2 == 0 ? 30 : 40);
      std::this_thread::sleep_for(2ms);
      blocked = blockedInWrite(s.pid());
    }
    if (!blocked) GTEST_SKIP() << "could not see the program blocked in a write on the stalled terminal";
    s.signal(sig);
    EXPECT_TRUE(s.endsUnread(5s)) << "the program is still running on a stalled terminal";
    ASSERT_EQ(s.waitExit(LONG), 128 + sig);
    EXPECT_EQ(s.terminatingSignal(), sig);
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
        << modesText(s.currentModes()) << "\nwas\n" << modesText(s.initialModes());
  }
}

TEST(LedboardFrame, ATerminalOpenedTheWrongWayIsRefusedAtStartWithOneLine) {
  struct Case {
    const char* redirection;
    const char* message;
  };
  const Case cases[] = {
      {"1</dev/tty", "ledboard: standard output is a terminal opened for reading only"},
      {"0>/dev/tty", "ledboard: standard input is a terminal opened for writing only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirection);
    const std::string command = std::string("exec ") + LEDBOARD_BINARY + " " + c.redirection;
    PtySession s("/bin/sh", {"-c", command}, {.modes = unusualModes()});
    ASSERT_EQ(s.waitExit(LONG), 1) << s.screenText();
    EXPECT_EQ(s.rowTextTrimmed(1).rfind(c.message, 0), 0U) << s.screenText();
    EXPECT_EQ(s.rowTextTrimmed(4), "") << "more than one line: " << s.screenText();
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
  }
}

TEST(LedboardFrame, InputPastEndIsReportedBelowTheStartScreenWithoutAwaitingAKey) {
  PtySession s = startLedboard({.stdinFile = "/dev/null"});
  ASSERT_EQ(s.waitExit(LONG), 255);

  std::vector<std::string> rows = startScreenRows();
  const std::string report = s.rowTextTrimmed(22);
  const std::string start = "Input past end of file in module LEDBOARD at address ";
  EXPECT_TRUE(report.starts_with(start) && isLocation(report.substr(start.size()))) << report;
  rows[21] = report;
  EXPECT_EQ(s.screenText(), joined(rows));
  // The report takes the colours its cells have: rows 21 to 24 were blanked by the start
  // screen's scrolls in 15 on 1.
  for (int col = 1; col <= static_cast<int>(report.size()); ++col) {
    EXPECT_EQ(s.cell(22, col).bg, palette(BLUE)) << "column " << col;
    if (report[static_cast<std::size_t>(col - 1)] != ' ') {
      EXPECT_EQ(s.cell(22, col).fg, palette(BRIGHT_WHITE)) << "column " << col;
      EXPECT_FALSE(s.cell(22, col).blink) << "column " << col;
    }
  }
  EXPECT_EQ(s.cell(22, 80).bg, palette(BLUE));
  EXPECT_EQ(s.cell(25, 1).bg, palette(BLACK));
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursorRow(), 23);
  EXPECT_EQ(s.cursorCol(), 1);
}

TEST(LedboardFrame, SigintAndSigquitChangeNothing) {
  PtySession s = startLedboard();
  ASSERT_TRUE(waitForStartScreen(s));
  s.signal(SIGINT);
  s.signal(SIGQUIT);
  // Still reading keys at the menu.
  s.send("c");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();

  std::vector<Cell> before = allCells(s);
  s.signal(SIGINT);
  s.signal(SIGQUIT);
  // Still polling the switch: a press counts.
  s.send(" ");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(6) == "0"; }, LONG)) << s.screenText();
  for (const int col : {1, 2}) before[static_cast<std::size_t>(5 * s.cols() + col - 1)] = s.cell(6, col);
  expectSameCells(before, s);

  // The interrupt keys are keys the switch wait throws away; Esc behind them still ends the run.
  s.send("\x03\x1a\x1c");
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(s.terminatingSignal(), std::nullopt);
  expectSameCells(before, s);
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
}

TEST(LedboardFrame, InterruptAndFlowControlKeysAtTheMenuAreEchoedAsGlyphs) {
  struct KeyGlyph {
    const char* name;
    std::string key;
    std::string glyph;  // empty: the code moves the output position and shows nothing
  };
  const KeyGlyph keys[] = {
      // Ctrl+\ is code 28, "right", for the screen: its echo only moves the output position.
      {"Ctrl+C", "\x03", "\u2665"}, {"Ctrl+\\", "\x1c", ""},        {"Ctrl+Z", "\x1a", "\u2192"},
      {"Ctrl+S", "\x13", "\u203C"}, {"Ctrl+Q", "\x11", "\u25C4"}, {"Ctrl+V", "\x16", "\u25AC"},
  };
  PtySession s = startLedboard();
  ASSERT_TRUE(waitForStartScreen(s));
  std::vector<Cell> before = allCells(s);

  int scrolled = 0;  // the echoes from row 21 on reach row 24 with the fourth, then scroll
  for (int i = 0; i < static_cast<int>(std::size(keys)); ++i) {
    SCOPED_TRACE(keys[i].name);
    s.send(keys[i].key);
    scrolled = std::max(0, i - 2);
    const int row = 21 + i - scrolled;
    if (keys[i].glyph.empty()) continue;  // the next echo's row shows that this one came
    ASSERT_TRUE(s.waitUntil([&] { return s.cell(row, 1).text == keys[i].glyph; }, LONG))
        << s.screenText();
    EXPECT_EQ(s.cell(row, 1),
              (Cell{.text = keys[i].glyph, .fg = palette(LIGHT_RED), .bg = palette(BLUE)}));
    if (i == 0) {
      before[static_cast<std::size_t>(20 * s.cols())] = s.cell(21, 1);
      expectSameCells(before, s);
    }
  }

  // The text area scrolled up under the echoes; rows scrolled in are blank in 12 on 1, and
  // row 25 kept its light grey on black.
  const std::vector<std::string> start = startScreenRows();
  std::vector<std::string> expected(25);
  for (int row = 0; row + scrolled < 24; ++row) expected[static_cast<std::size_t>(row)] = start[static_cast<std::size_t>(row + scrolled)];
  for (int i = 0; i < static_cast<int>(std::size(keys)); ++i) {
    expected[static_cast<std::size_t>(20 + i - scrolled)] = keys[i].glyph;
  }
  EXPECT_EQ(s.screenText(), joined(expected));
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(s.cell(24, col).bg, palette(BLUE)) << "row 24 column " << col;
    EXPECT_EQ(s.cell(25, col).bg, palette(BLACK)) << "row 25 column " << col;
  }

  s.send("c");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();
}

// A terminal that goes away with no hang-up signal (it is not the program's controlling
// terminal): the program finds it gone on its own and ends as the hang-up would have ended it.
TEST(LedboardFrame, ATerminalGoneWithoutAHangUpSignalEndsTheProgramAsOne) {
  struct Case {
    const char* check;  // the program's argument, or null
    const char* shownLast;  // what its screen shows last once it is up
  };
  // At the menu, and in the wiring check, which puts the data lines back as it ends.
  for (const Case c : {Case{nullptr, "RANDOM NUMBER SELECTOR"}, Case{"--check", "Esc, Q or Ctrl+C end"}}) {
    SCOPED_TRACE(c.shownLast);
    TempDir dir;
    const std::string trace = dir.file("trace");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slaveName = ::ptsname(master);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setsid();  // a session with no controlling terminal, and none gained below
      const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
      const int null = ::open("/dev/null", O_WRONLY);
      if (slave < 0 || null < 0 || ::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(null, 2) < 0) _exit(126);
      ::setenv("TERM", "xterm", 1);
      ::unsetenv("LEDBOARD_PORT");
      ::setenv("LEDBOARD_TRACE", trace.c_str(), 1);
      ::execl(LEDBOARD_BINARY, "ledboard", c.check, static_cast<char*>(nullptr));
      _exit(127);
    }
    // The screen drawn, the program waits; then the terminal goes.
    std::string shown;
    const auto until = std::chrono::steady_clock::now() + LONG;
    while (shown.find(c.shownLast) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 100) > 0) {
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(got));
      }
    }
    EXPECT_NE(shown.find(c.shownLast), std::string::npos) << "the screen never came";
    ::close(master);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the program went on without its terminal";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)
        << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : "signal " + std::to_string(WTERMSIG(status)));
    EXPECT_EQ(traceAccesses(trace).back(), "out 888 255");
  }
}

// The virtual board at every moment of a run, to every ending: the terminal as found and the
// trace whole. Space is its switch.
class LedboardVirtualEndings : public ::testing::TestWithParam<BoardEndingCase> {};

TEST_P(LedboardVirtualEndings, TheTerminalIsPutBackAndTheTraceWhole) {
  TempDir dir;
  const BoardEndingSteps board{
      .start = [](PtyOptions options) { return PtySession(LEDBOARD_BINARY, {}, std::move(options)); },
      .startCounter =
          [](PtySession& s) {
            ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
            s.send("c");
            ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(5) == COUNTER_ESCAPE_LINE; }, LONG)) << s.screenText();
            s.waitQuiet(100ms, LONG);
          },
      .whileUp = nullptr,
      .givenBack = [](const PtySession&) {},
      .pressSwitch =
          [](PtySession& s) {
            s.send(" ");
            ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(6) == "0"; }, LONG)) << s.screenText();
          },
      .trace = dir.file("trace")};
  expectTheEndingGivesTheBoardBack(GetParam(),
                                   {.environment = {"LEDBOARD_PORT=virtual", "LEDBOARD_TRACE=" + dir.file("trace")}},
                                   dir.file("input"), board);
}

INSTANTIATE_TEST_SUITE_P(EveryMoment, LedboardVirtualEndings, ::testing::ValuesIn(ENDINGS_AT_EVERY_MOMENT),
                         boardEndingName);

}  // namespace
}  // namespace e2e
