// The real ledboard with its standard streams redirected: the bytes it prints and the port trace.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "pty_harness.h"

extern char** environ;

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may be slow to start the program; a passing test never waits this.
constexpr std::chrono::milliseconds LONG = 30s;

const std::string CRLF = "\r\n";
const std::string MODULE_NAME = "LEDBOARD";



// What printLine of a text with `before` leading and `after` trailing blanks writes.
std::string line(int before, const std::string& text, int after = 0) {
  return std::string(static_cast<std::size_t>(before), ' ') + text + std::string(static_cast<std::size_t>(after), ' ') + CRLF;
}

// The start screen as printed bytes: its 51 empty lines, then the texts from row 5 on.
std::string startScreenBytes() {
  std::string bytes;
  for (int scratch = 0; scratch <= 50; ++scratch) bytes += CRLF;
  const std::string stars(38, '*');
  bytes += line(17, stars) + line(25, "Quorvelinkatronix", 1) +
           line(22, "---LED Display Driver---") + line(17, stars) + CRLF;
  bytes += line(17, "MAKE SURE THAT THE COMPUTER DRIVEN LED") +
           line(11, "DISPLAY BOARD IS CONNECTED TO THE PARALLEL COMPUTER", 1) +
           line(17, "PORT AND APPLY POWER TO THE CIRCUIT");
  bytes += CRLF + CRLF + line(13, "PRESS THE D KEY TO BEGIN THE DICE PROGRAM") + CRLF +
           line(13, "PRESS THE C KEY TO BEGIN THE COUNTER PROGRAM") + CRLF +
           line(13, "PRESS THE R KEY TO BEGIN THE RANDOM NUMBER SELECTOR") + CRLF;
  return bytes;
}

const std::string ESCAPE_LINE = line(15, "PRESS ESCAPE (Esc) KEY TO EXIT PROGRAM");
const std::string COUNTER_HEADER = line(25, "COUNTER PROGRAM") + CRLF + CRLF +
                                   line(19, "PRESS THE SWITCH (S2) TO COUNT") + ESCAPE_LINE;
const std::string SELECT_PROMPT = line(15, "PRESS SWITCH (S2) TO SELECT A NUMBER");
const std::string DICE_HEADER = line(22, "DICE PROGRAM") + CRLF + CRLF + SELECT_PROMPT + ESCAPE_LINE;
const std::string RANDOM_HEADER =
    line(22, "RANDOM NUMBER PROGRAM") + CRLF + CRLF + SELECT_PROMPT + ESCAPE_LINE;


// The report of error 62: a line of its own, ending in the location.
bool isInputPastEndReport(std::string_view text) {
  const std::string start = CRLF + "Input past end of file in module " + MODULE_NAME + " at address ";
  return text.size() == start.size() + 9 + CRLF.size() && text.starts_with(start) &&
         text.ends_with(CRLF) && isLocation(text.substr(start.size(), 9));
}


std::vector<std::string> hermetic(std::vector<std::string> extra = {}) {
  std::vector<std::string> environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with the harness's "NAME=VALUE" / "NAME" changes applied.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const std::string& change : changes) {
    std::erase_if(environment, [&](const std::string& e) { return nameOf(e) == nameOf(change); });
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  return environment;
}



// Runs ledboard in a session of its own, with no controlling terminal at all, its three streams
// on files; returns its exit status, or 128 + the signal that ended it.
int runWithoutTerminal(const std::string& stdinPath, const std::string& stdoutPath,
                       const std::string& stderrPath, const std::vector<std::string>& changes) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> environment = environmentWith(changes);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = LEDBOARD_BINARY;
  char* argv[] = {program.data(), nullptr};

  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw std::runtime_error("cannot start " + program);

  const auto deadline = std::chrono::steady_clock::now() + LONG;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "ledboard still ran after " << LONG.count() << " ms";
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

enum class Setting { NO_TERMINAL, CONTROLLING_TERMINAL };

void PrintTo(Setting setting, std::ostream* out) {
  *out << (setting == Setting::NO_TERMINAL ? "no terminal" : "a controlling terminal");
}

struct Finished {
  int status = -1;
  std::string output;  // what went to standard output
  std::string errors;  // what went to standard error
  std::vector<Cell> screen;  // the controlling terminal's cells at the end, if there was one
  bool cursorVisible = false;
};

// Runs ledboard with standard input from `stdinPath` and standard output and error to files,
// either with no terminal at all or on a pseudo-terminal that is only its controlling terminal.
Finished runRedirected(Setting setting, const TempDir& dir, const std::string& stdinPath,
                       const std::vector<std::string>& environment = {}) {
  Finished finished;
  const std::string out = dir.file("stdout");
  const std::string err = dir.file("stderr");
  if (setting == Setting::NO_TERMINAL) {
    finished.status = runWithoutTerminal(stdinPath, out, err, hermetic(environment));
  } else {
    PtySession s(LEDBOARD_BINARY, {},
                 {.environment = hermetic(environment),
                  .stdinFile = stdinPath,
                  .stdoutFile = out,
                  .stderrFile = err});
    finished.status = s.waitExit(LONG).value_or(-1);
    for (int row = 1; row <= s.rows(); ++row) {
      for (int col = 1; col <= s.cols(); ++col) finished.screen.push_back(s.cell(row, col));
    }
    finished.cursorVisible = s.cursorVisible();
  }
  finished.output = fileText(out);
  finished.errors = fileText(err);
  return finished;
}

struct RedirectedCase {
  const char* name;
  std::optional<std::string> input;  // the bytes of standard input; unset: /dev/null
  std::string printedAfterStartScreen;
  bool inputPastEnd;  // the menu met the end of input: the report of error 62 follows
  // The printing went to standard output, so the controlling terminal shows only what the
  // screen operations did: the last clearScreen, light grey on black or the modes' blue.
  int terminalBackground;
};

class LedboardRedirected : public ::testing::TestWithParam<Setting> {};

TEST_P(LedboardRedirected, PrintsTheScreensTextsAsBytesWithCrLfLineEnds) {
  const RedirectedCase cases[] = {
      {"nothing to read", std::nullopt, "", true, BLACK},
      {"an empty file", "", "", true, BLACK},
      {"a key that selects nothing", "x", "x" + CRLF, true, BLACK},
      // The echo of a mode key, then the mode's header; the switch wait meets the end: exit 0.
      {"the counter", "c", "c" + CRLF + COUNTER_HEADER, false, BLUE},
      {"the counter, a line end read as two keys", "C\r\n", "C" + CRLF + COUNTER_HEADER, false,
       BLUE},
      {"the dice", "d", "d" + CRLF + DICE_HEADER, false, BLUE},
      {"the random numbers", "R", "R" + CRLF + RANDOM_HEADER, false, BLUE},
  };
  for (const RedirectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = c.input ? dir.file("stdin", *c.input) : "/dev/null";
    const Finished run = runRedirected(GetParam(), dir, input);

    EXPECT_EQ(run.status, c.inputPastEnd ? 255 : 0);
    const std::string expected = startScreenBytes() + c.printedAfterStartScreen;
    ASSERT_GE(run.output.size(), expected.size()) << run.output;
    EXPECT_EQ(run.output.substr(0, expected.size()), expected);
    const std::string rest = run.output.substr(expected.size());
    if (c.inputPastEnd) {
      EXPECT_TRUE(isInputPastEndReport(rest)) << rest;
    } else {
      EXPECT_EQ(rest, "");
    }
    EXPECT_EQ(run.errors, "");
    if (GetParam() == Setting::CONTROLLING_TERMINAL) {
      ASSERT_EQ(run.screen.size(), 80u * 25u);
      for (std::size_t i = 0; i < run.screen.size(); ++i) {
        ASSERT_EQ(run.screen[i].text, " ") << "row " << i / 80 + 1 << " column " << i % 80 + 1;
        ASSERT_EQ(run.screen[i].bg, palette(c.terminalBackground))
            << "row " << i / 80 + 1 << " column " << i % 80 + 1;
      }
      EXPECT_TRUE(run.cursorVisible);
    }
  }
}

TEST_P(LedboardRedirected, TracesTheStartScreensOneWrite) {
  TempDir dir;
  const std::string trace = dir.file("trace", "an earlier line\n");
  const Finished run = runRedirected(GetParam(), dir, "/dev/null", {"LEDBOARD_TRACE=" + trace});
  EXPECT_EQ(run.status, 255);
  // Appended to what the file held, after this run's header; the menu's read of the keys touches
  // no port.
  const std::string text = fileText(trace);
  const std::string earlier = "an earlier line\n";
  ASSERT_TRUE(text.starts_with(earlier) && text.ends_with("\n")) << text;
  const std::size_t headerEnd = text.find('\n', earlier.size());
  const std::string header = text.substr(earlier.size(), headerEnd - earlier.size());
  EXPECT_TRUE(std::regex_match(header, std::regex("# ledboard " LEDBOARD_VERSION ", board virtual, started "
                                                  "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4}")))
      << header;
  const std::string traced = text.substr(headerEnd + 1, text.size() - headerEnd - 2);
  const std::optional<TraceLine> write = parseTraceLine(traced);
  ASSERT_TRUE(write.has_value()) << text;
  EXPECT_EQ(write->direction, "out");
  EXPECT_EQ(write->port, 888);
  EXPECT_EQ(write->value, 255);
}

INSTANTIATE_TEST_SUITE_P(, LedboardRedirected,
                         ::testing::Values(Setting::NO_TERMINAL, Setting::CONTROLLING_TERMINAL),
                         [](const ::testing::TestParamInfo<Setting>& testCase) {
                           return testCase.param == Setting::NO_TERMINAL ? "NoTerminal"
                                                                     : "ControllingTerminal";
                         });

std::vector<TraceLine> traceLines(const std::string& text) {
  std::vector<TraceLine> lines;
  for (const std::string& textLine : traceAccessLines(text)) {
    const std::optional<TraceLine> traced = parseTraceLine(textLine);
    if (traced) {
      lines.push_back(*traced);
    } else {
      ADD_FAILURE() << "not a trace line: \"" << textLine << '"';
    }
  }
  return lines;
}

TEST(LedboardScripted, ElevenSpacesCountRoundOnceAboutASecondApart) {
  // A space byte presses S2 when the switch wait takes it; the settle delay paces the presses.
  TempDir dir;
  const std::string trace = dir.file("trace");
  const std::string input = dir.file("stdin", "c" + std::string(11, ' ') + "\x1b");
  const Finished run = runRedirected(Setting::NO_TERMINAL, dir, input, {"LEDBOARD_TRACE=" + trace});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, startScreenBytes() + "c" + CRLF + COUNTER_HEADER +
                            "0 1 2 3 4 5 6 7 8 9 " + CRLF + "0 ");

  std::vector<TraceLine> writes;
  for (const TraceLine& traced : traceLines(fileText(trace))) {
    EXPECT_EQ(traced.port, traced.direction == "out" ? 888 : 889);
    if (traced.direction == "out") writes.push_back(traced);
  }
  std::vector<int> values;
  for (const TraceLine& write : writes) values.push_back(write.value);
  EXPECT_EQ(values, (std::vector<int>{255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  for (std::size_t i = 2; i < writes.size(); ++i) {
    const double gap = writes[i].seconds - writes[i - 1].seconds;
    EXPECT_GE(gap, 0.9) << "write " << i;
    // A loose bound: only a grossly long delay fails this, even on a loaded machine.
    EXPECT_LE(gap, 3.0) << "write " << i;
  }
}

// Standard input a FIFO held open and never written, the screen on the terminal: the keyboard
// waits in the program's one wait like every other source, so a resize is drawn at once (the
// virtual board appears beside the screen as in a session started that large), and so is the
// repaint after a stop and a continue (the board, erased by the stop, drawn again).
TEST(LedboardRedirectedKeys, ASilentPipeForTheKeysHoldsUpNoResizeNorContinue) {
  TempDir dir;
  const std::string fifo = dir.file("keys");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // held open, never written
  ASSERT_GE(writer, 0);
  PtyOptions options{.cols = 80, .rows = 25};
  options.stdinFile = fifo;
  PtySession resized(LEDBOARD_BINARY, {}, options);
  options.cols = 140;
  options.rows = 40;
  PtySession job(JOB_CONTROL_BINARY, {LEDBOARD_BINARY}, options);  // a shell's job: stops stop it
  ASSERT_TRUE(resized.waitForText("PRESS THE R KEY", LONG));
  ASSERT_TRUE(job.waitForText("PRESS THE R KEY", LONG));
  job.waitQuiet(300ms, LONG);
  resized.waitQuiet(300ms, LONG);
  const std::string large = job.screenText();
  ASSERT_NE(resized.screenText(), large) << "no board drawn beside the screen at 140 x 40";

  resized.resize(140, 40);
  EXPECT_TRUE(resized.waitUntil([&] { return resized.screenText() == large; }, 200ms)) << resized.screenText();

  const pid_t program = jobOf(job.pid());
  ASSERT_GT(program, 0);
  job.signal(SIGTSTP);
  ASSERT_TRUE(job.waitUntil([&] { return isStopped(program); }, LONG));
  job.waitQuiet(100ms, LONG);
  ASSERT_NE(job.screenText(), large) << "the stop left the board drawn";
  job.signal(SIGCONT);
  EXPECT_TRUE(job.waitUntil([&] { return job.screenText() == large; }, 200ms)) << job.screenText();

  ::close(writer);  // the input's end at the menu: the run ends with its error
  EXPECT_EQ(resized.waitExit(LONG), 255);
  EXPECT_EQ(job.waitExit(LONG), 255);
}

}  // namespace
}  // namespace e2e
