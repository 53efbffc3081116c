// What the end-to-end tests share: the PC colours as the terminal shows them, the lines of a
// trace file, scratch files, whole-screen comparisons, terminal modes to restore, the job
// that the job-control wrapper runs and the body of every board's ending tests.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pty_harness.h"

namespace e2e {

// PC colour numbers.
inline constexpr int BLACK = 0;
inline constexpr int BLUE = 1;
inline constexpr int LIGHT_GREY = 7;
inline constexpr int LIGHT_RED = 12;
inline constexpr int LIGHT_MAGENTA = 13;
inline constexpr int BRIGHT_WHITE = 15;

// The terminal's palette index of a PC colour: the PC counts blue, green, red from bit 0, the
// terminal red, green, blue.
inline int palette(int pcColour) {
  return (pcColour & 8) | (pcColour & 2) | ((pcColour & 1) << 2) | ((pcColour & 4) >> 2);
}

inline std::string spaced(int before, const std::string& text) {
  return std::string(static_cast<std::size_t>(before), ' ') + text;
}

// The start screen's last line and the counter's Esc line, as a row shows them trimmed.
inline const std::string LAST_MENU_LINE = spaced(13, "PRESS THE R KEY TO BEGIN THE RANDOM NUMBER SELECTOR");
inline const std::string COUNTER_ESCAPE_LINE = spaced(15, "PRESS ESCAPE (Esc) KEY TO EXIT PROGRAM");

// Whether the start screen shows whole within `limit`: its last text shows before the line end
// after it, so the screen is whole once output stops.
inline bool waitForMenu(PtySession& s, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  return s.waitUntil([&] { return s.rowTextTrimmed(19) == LAST_MENU_LINE; }, limit) && s.waitQuiet(100ms, limit);
}

inline bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "XXXX:XXXX", an error report's location: four upper-case hexadecimal digits, a colon and four more.
inline bool isLocation(std::string_view text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i != 4 && (c < '0' || c > '9') && (c < 'A' || c > 'F')) return false;
  }
  return true;
}

// "SECONDS DIRECTION PORT VALUE": seconds with six decimals, out 888 or in 889, a byte.
struct TraceLine {
  double seconds;
  std::string direction;
  int port;
  int value;
};

inline std::optional<TraceLine> parseTraceLine(const std::string& text) {
  std::istringstream fields(text);
  std::string seconds, direction, port, value;
  fields >> seconds >> direction >> port >> value;
  if (seconds + ' ' + direction + ' ' + port + ' ' + value != text) return std::nullopt;
  const std::size_t point = seconds.find('.');
  if (point == std::string::npos || !allDigits(seconds.substr(0, point)) ||
      seconds.size() - point - 1 != 6 || !allDigits(seconds.substr(point + 1))) {
    return std::nullopt;
  }
  if (!((direction == "out" && port == "888") || (direction == "in" && port == "889")) || !allDigits(value) ||
      value.size() > 3 || std::stoi(value) > 255) {
    return std::nullopt;
  }
  return TraceLine{std::stod(seconds), direction, std::stoi(port), std::stoi(value)};
}

// The access lines of a trace file's text, without the comment lines (each run's header starts
// with '#').
inline std::vector<std::string> traceAccessLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with('#')) lines.push_back(line);
  }
  return lines;
}

// A directory of its own for one test's files, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test->name();
    std::replace(name.begin(), name.end(), '/', '-');
    path_ = std::filesystem::temp_directory_path() /
            ("ledboard-e2e-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string file(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
    return file(name);
  }

 private:
  std::filesystem::path path_;
};

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A trace file's accesses without their times, as written: "out 888 255" and the like; a
// malformed line shows as such.
inline std::vector<std::string> traceAccesses(const std::string& path) {
  std::vector<std::string> accesses;
  for (const std::string& line : traceAccessLines(fileText(path))) {
    accesses.push_back(parseTraceLine(line) ? line.substr(line.find(' ') + 1) : "malformed: " + line);
  }
  return accesses;
}

inline std::string in889(int value) { return "in 889 " + std::to_string(value); }
inline std::string out888(int value) { return "out 888 " + std::to_string(value); }

// The start of a child's environment changes that meet a preloaded fake device: the program's
// own settings and every one of the fake's (`fakeSettings`) unset, the fake preloaded. A
// sanitized program then has its runtime second in the list; it works there once told.
inline std::vector<std::string> preloadingFake(const char* library, const std::vector<std::string>& fakeSettings) {
  std::vector<std::string> changes = {"LEDBOARD_PORT", "LEDBOARD_TRACE"};
  changes.insert(changes.end(), fakeSettings.begin(), fakeSettings.end());
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanBefore = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  changes.push_back(std::string("LD_PRELOAD=") + library);
  changes.push_back("ASAN_OPTIONS=" + asanBefore + "verify_asan_link_order=0");
  return changes;
}

// Waits until the trace at `trace` holds at least `lines` accesses.
inline bool waitForTraceLines(PtySession& s, const std::string& trace, std::size_t lines,
                              std::chrono::milliseconds limit) {
  return s.waitUntil([&] { return traceAccesses(trace).size() >= lines; }, limit);
}

// Lines, each ended, for a failure's message.
inline std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The lines a redirected standard output carries, each ended by CR LF; an unended rest is left out.
inline std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    found.push_back(text.substr(at, end - at));
  }
  return found;
}

inline std::vector<Cell> allCells(const PtySession& s) {
  std::vector<Cell> cells;
  for (int row = 1; row <= s.rows(); ++row) {
    for (int col = 1; col <= s.cols(); ++col) cells.push_back(s.cell(row, col));
  }
  return cells;
}

inline void expectSameCells(const std::vector<Cell>& before, const PtySession& s) {
  const std::vector<Cell> after = allCells(s);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const int row = static_cast<int>(i) / s.cols() + 1;
    const int col = static_cast<int>(i) % s.cols() + 1;
    ASSERT_EQ(before[i], after[i]) << "first change at row " << row << " column " << col;
  }
}

// Terminal modes that differ from the kernel's defaults, so that "restored" cannot mean "reset".
inline termios unusualModes() {
  int master = -1;
  int slave = -1;
  termios modes{};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    ::tcgetattr(slave, &modes);
    ::close(slave);
    ::close(master);
  }
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  modes.c_iflag |= IXANY;
  modes.c_cc[VERASE] = 8;
  return modes;
}

// Whether the process is stopped (state T in /proc).
inline bool isStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

// The job's process: the one child of the job-control wrapper.
inline pid_t jobOf(pid_t wrapper) {
  std::ifstream children("/proc/" + std::to_string(wrapper) + "/task/" + std::to_string(wrapper) +
                         "/children");
  pid_t pid = -1;
  children >> pid;
  return pid;
}

// One way for a run on a real board to end, and the status it ends with.
struct BoardEndingCase {
  const char* name;
  std::optional<std::string> input;  // standard input's bytes ("": /dev/null); unset: the terminal
  bool counter;                      // 'c' typed first, so the end comes in the switch wait
  bool escape;
  int signal;  // sent once the screen is up; 0: none
  int status;
  const char* endKeys = "\x1b";  // what `escape` types
  bool settle = false;  // S2 pressed in the switch wait first, so that the end comes in the settle delay
  bool early = false;   // the end comes while the board opens (an Arduino's answer), before any screen
  // Sent before the end: SIGINT or SIGQUIT, which change nothing, or SIGTSTP and then SIGCONT.
  // The counter is started after it for an end by `escape` that it does not stand in yet.
  int first = 0;
  bool closeTerminal = false;  // the end is the terminal closed, which hangs the session up
};

// Whether the run ends by a signal (the terminal closed hangs it up), which a fake preloaded
// into the process cannot outlive to log the kernel's release of what it held.
inline bool endsBySignal(const BoardEndingCase& c) { return c.signal != 0 || c.closeTerminal; }

inline void PrintTo(const BoardEndingCase& c, std::ostream* out) { *out << c.name; }

// Every ending that must give a board back: Esc, the end of redirected input in the switch wait
// and at the menu, and the signals that end the program.
inline const BoardEndingCase BOARD_ENDINGS[] = {
    {"EscInTheSwitchWait", std::nullopt, true, true, 0, 0},
    {"EndOfInputInTheSwitchWait", "c", false, false, 0, 0},
    {"InputPastEndAtTheMenu", "", false, false, 0, 255},
    {"SigtermInTheSwitchWait", std::nullopt, true, false, SIGTERM, 128 + SIGTERM},
    {"SighupInTheSwitchWait", std::nullopt, true, false, SIGHUP, 128 + SIGHUP},
    {"SigtermAtTheMenu", std::nullopt, false, false, SIGTERM, 128 + SIGTERM},
};

// Every ending at every moment a board is in use: the menu, the switch wait and the settle delay
// after a press; the ending signals, the interrupt signals and a stop and continue (then Esc),
// the terminal closed, and input past its end at the menu as the run-time error.
inline const BoardEndingCase ENDINGS_AT_EVERY_MOMENT[] = {
    {"SigtermAtTheMenu", std::nullopt, false, false, SIGTERM, 128 + SIGTERM},
    {"SighupAtTheMenu", std::nullopt, false, false, SIGHUP, 128 + SIGHUP},
    {"Sigusr1AtTheMenu", std::nullopt, false, false, SIGUSR1, 128 + SIGUSR1},
    {"SigalrmAtTheMenu", std::nullopt, false, false, SIGALRM, 128 + SIGALRM},
    {"SigintAtTheMenuThenEsc", std::nullopt, false, true, 0, 0, "\x1b", false, false, SIGINT},
    {"SigquitAtTheMenuThenEsc", std::nullopt, false, true, 0, 0, "\x1b", false, false, SIGQUIT},
    {"StopAndContinueAtTheMenuThenEsc", std::nullopt, false, true, 0, 0, "\x1b", false, false, SIGTSTP},
    {"TerminalClosedAtTheMenu", std::nullopt, false, false, 0, 128 + SIGHUP, "", false, false, 0, true},
    {"InputPastEndAtTheMenu", "", false, false, 0, 255},
    {"EscInTheSwitchWait", std::nullopt, true, true, 0, 0},
    {"SigtermInTheSwitchWait", std::nullopt, true, false, SIGTERM, 128 + SIGTERM},
    {"SighupInTheSwitchWait", std::nullopt, true, false, SIGHUP, 128 + SIGHUP},
    {"Sigusr1InTheSwitchWait", std::nullopt, true, false, SIGUSR1, 128 + SIGUSR1},
    {"SigalrmInTheSwitchWait", std::nullopt, true, false, SIGALRM, 128 + SIGALRM},
    {"SigintInTheSwitchWaitThenEsc", std::nullopt, true, true, 0, 0, "\x1b", false, false, SIGINT},
    {"SigquitInTheSwitchWaitThenEsc", std::nullopt, true, true, 0, 0, "\x1b", false, false, SIGQUIT},
    {"StopAndContinueInTheSwitchWaitThenEsc", std::nullopt, true, true, 0, 0, "\x1b", false, false, SIGTSTP},
    {"TerminalClosedInTheSwitchWait", std::nullopt, true, false, 0, 128 + SIGHUP, "", false, false, 0, true},
    {"EscInTheSettleDelay", std::nullopt, true, true, 0, 0, "\x1b", true},
    {"SigtermInTheSettleDelay", std::nullopt, true, false, SIGTERM, 128 + SIGTERM, "", true},
    {"SighupInTheSettleDelay", std::nullopt, true, false, SIGHUP, 128 + SIGHUP, "", true},
    {"Sigusr1InTheSettleDelay", std::nullopt, true, false, SIGUSR1, 128 + SIGUSR1, "", true},
    {"SigalrmInTheSettleDelay", std::nullopt, true, false, SIGALRM, 128 + SIGALRM, "", true},
    {"SigintInTheSettleDelayThenEsc", std::nullopt, true, true, 0, 0, "\x1b", true, false, SIGINT},
    {"SigquitInTheSettleDelayThenEsc", std::nullopt, true, true, 0, 0, "\x1b", true, false, SIGQUIT},
    {"StopAndContinueInTheSettleDelayThenEsc", std::nullopt, true, true, 0, 0, "\x1b", true, false, SIGTSTP},
    {"TerminalClosedInTheSettleDelay", std::nullopt, true, false, 0, 128 + SIGHUP, "", true, false, 0, true},
};

// The same endings while an Arduino is still to answer, before the start screen.
inline const BoardEndingCase ENDINGS_WHILE_THE_BOARD_OPENS[] = {
    {"SigtermWhileItOpens", std::nullopt, false, false, SIGTERM, 128 + SIGTERM, "", false, true},
    {"SighupWhileItOpens", std::nullopt, false, false, SIGHUP, 128 + SIGHUP, "", false, true},
    {"Sigusr1WhileItOpens", std::nullopt, false, false, SIGUSR1, 128 + SIGUSR1, "", false, true},
    {"SigalrmWhileItOpens", std::nullopt, false, false, SIGALRM, 128 + SIGALRM, "", false, true},
    {"SigintWhileItOpensThenEsc", std::nullopt, false, true, 0, 0, "\x1b", false, true, SIGINT},
    {"SigquitWhileItOpensThenEsc", std::nullopt, false, true, 0, 0, "\x1b", false, true, SIGQUIT},
    {"StopAndContinueWhileItOpensThenEsc", std::nullopt, false, true, 0, 0, "\x1b", false, true, SIGTSTP},
    {"TerminalClosedWhileItOpens", std::nullopt, false, false, 0, 128 + SIGHUP, "", false, true, 0, true},
};

// Every ending of the wiring check: its three keys once its screen is up, one walk with no
// terminal to read keys from, and the signals that end the program. `counter` stands for the
// check's screen being up.
inline const BoardEndingCase CHECK_ENDINGS[] = {
    {"EscOnTheCheck", std::nullopt, true, true, 0, 0},
    {"QOnTheCheck", std::nullopt, true, true, 0, 0, "q"},
    {"CtrlCOnTheCheck", std::nullopt, true, true, 0, 0, "\x03"},
    {"OneWalkWithInputRedirected", "", false, false, 0, 0},
    {"SigtermOnTheCheck", std::nullopt, true, false, SIGTERM, 128 + SIGTERM},
    {"SighupOnTheCheck", std::nullopt, true, false, SIGHUP, 128 + SIGHUP},
};

// The check's screen is up: its first row names the board, its last the keys that end it.
inline bool waitForCheckScreen(PtySession& s, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  return s.waitUntil([&] { return s.rowTextTrimmed(1).starts_with(" ledboard: checking the wiring of ") &&
                                  s.rowTextTrimmed(24).starts_with(" Esc, Q or Ctrl+C end"); },
                     limit);
}

// The values of the check's walk, step by step: each line alone, all, none, the digits 0 to 9.
inline const std::vector<int> CHECK_WALK = {1, 2, 4, 8, 16, 32, 64, 128, 255, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Goes through the check's walk by its keys (each line held by its digit, then Right from D7 on
// to the end), and reads what the board carries at each step once the screen shows the step:
// `board` gives the value there, -1 where it cannot be read.
inline std::vector<int> walkByKeys(PtySession& s, const std::function<int()>& board, std::chrono::milliseconds limit) {
  std::vector<int> seen;
  for (std::size_t step = 0; step < CHECK_WALK.size(); ++step) {
    s.send(step < 8 ? std::string(1, static_cast<char>('0' + step)) : std::string("\x1b[C"));
    const std::string shown = " Step " + std::to_string(step + 1) + " of 20:";
    const std::string value = " On the lines: " + std::to_string(CHECK_WALK[step]) + " ";
    if (!s.waitUntil([&] { return s.rowTextTrimmed(14).starts_with(shown) && s.rowTextTrimmed(15).starts_with(value); },
                     limit)) {
      ADD_FAILURE() << "step " << step + 1 << " never shown\n" << s.screenText();
      return seen;
    }
    // A board behind a serial line takes a moment to carry what was sent.
    s.waitUntil([&] { return board() == CHECK_WALK[step]; }, std::chrono::seconds(2));
    seen.push_back(board());
  }
  return seen;
}

// Standard input for `c`: /dev/null, a file of its bytes named `file`, or the terminal.
inline void setBoardEndingInput(const BoardEndingCase& c, PtyOptions& options, const std::string& file) {
  if (c.input && c.input->empty()) {
    options.stdinFile = "/dev/null";
  } else if (c.input) {
    options.stdinFile = file;
    std::ofstream(file, std::ios::binary) << *c.input;
  }
}

// What a board's ending test brings to the body they share: the program started on its fake,
// the counter started there, what holds while the screen is up, and the board given back after.
struct BoardEndingSteps {
  std::function<PtySession(PtyOptions)> start;
  std::function<void(PtySession&)> startCounter;
  std::function<void(PtySession&)> whileUp;
  std::function<void(const PtySession&)> givenBack;
  // Presses S2 in the switch wait and returns once the digit is out, in the settle delay.
  std::function<void(PtySession&)> pressSwitch = nullptr;
  std::string trace = "";  // the run's trace file, whose every line must be whole
};

// Every line of the trace file at `path` whole: a header or an access, with its line end.
inline void expectWholeTraceLines(const std::string& path) {
  const std::string text = fileText(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line left half written: " << text.substr(text.rfind('\n') + 1);
  static const std::regex LINE("# ledboard .*|[0-9]+\\.[0-9]{6} (out 888|in 889) [0-9]{1,3}");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, LINE)) << "not a whole line: " << testing::PrintToString(line);
  }
}

// Runs the program on a board to the ending `c` and checks what every ending owes: its status
// and signal, the user's title taken back, the terminal's modes and cursor restored; `board`
// checks its own fake. Standard input that `c` redirects is written to `inputFile`.
inline void expectTheEndingGivesTheBoardBack(const BoardEndingCase& c, PtyOptions options,
                                             const std::string& inputFile, const BoardEndingSteps& board) {
  constexpr std::chrono::milliseconds LONG = std::chrono::seconds(20);
  options.modes = unusualModes();
  setBoardEndingInput(c, options, inputFile);
  PtySession s = board.start(std::move(options));
  const auto pumpFor = [&s](std::chrono::milliseconds time) { s.waitUntil([] { return false; }, time); };
  bool counterStarted = false;
  if (!c.input) {
    if (c.early) {
      pumpFor(std::chrono::milliseconds(300));  // the board still opening
    } else if (c.counter) {
      board.startCounter(s);
      counterStarted = true;
    } else {
      ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
    }
    if (board.whileUp && !c.early) board.whileUp(s);
    if (c.settle) {
      if (!board.pressSwitch) GTEST_SKIP() << "no switch to press on this board";
      board.pressSwitch(s);
    }
  }
  if (c.first != 0) {
    s.signal(c.first);
    if (c.first == SIGTSTP) {
      pumpFor(std::chrono::milliseconds(100));
      s.signal(SIGCONT);
    }
    s.waitQuiet(std::chrono::milliseconds(200), LONG);
  }
  if (c.escape && !counterStarted) board.startCounter(s);
  if (c.escape) s.send(c.endKeys);
  if (c.signal != 0) s.signal(c.signal);
  if (c.closeTerminal) s.closeTerminal();
  ASSERT_EQ(s.waitExit(LONG), c.status) << s.screenText();
  const int endedBy = c.closeTerminal ? SIGHUP : c.signal;
  EXPECT_EQ(s.terminatingSignal(), endedBy != 0 ? std::optional<int>(endedBy) : std::nullopt);
  board.givenBack(s);
  if (!board.trace.empty()) expectWholeTraceLines(board.trace);
  if (c.closeTerminal) return;  // nothing of the terminal is left to look at
  // Cleared, and the user's taken from the stack after that.
  EXPECT_EQ(s.title(), "");
  const std::size_t saved = s.output().rfind("\x1b[22;0t");
  const std::size_t takenBack = s.output().rfind("\x1b[23;0t");
  if (!c.early || c.escape) {
    EXPECT_TRUE(saved != std::string::npos && takenBack != std::string::npos && takenBack > saved)
        << "the user's title saved and taken back";
  } else {
    EXPECT_TRUE(saved == std::string::npos || (takenBack != std::string::npos && takenBack > saved))
        << "the user's title saved and not taken back";
  }
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
      << modesText(s.currentModes()) << "\nwas\n" << modesText(s.initialModes());
  EXPECT_TRUE(s.cursorVisible());
}

// The test names of a table of endings.
inline std::string boardEndingName(const ::testing::TestParamInfo<BoardEndingCase>& testCase) {
  return testCase.param.name;
}

}  // namespace e2e
