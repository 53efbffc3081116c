// The real ledboard against hostile streams: output that cannot be written (a closed pipe,
// /dev/full, a full file system, a file size limit), a megabyte of random input, random bytes
// from the terminal, a terminal resized hundreds of times, keys typed thousands per second;
// and memcheck over whole sessions. None may crash it, lose a key or leave the terminal stuck.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a loaded machine may be slow; a passing test never waits this long.
constexpr std::chrono::milliseconds LONG = 60s;

const std::string REPORT_START = "\r\nInput past end of file in module LEDBOARD at address ";


void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ledboard-hostile-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Finished {
  std::optional<int> exitStatus;  // nullopt: killed by a signal (or never ended)
  std::optional<int> signal;
  double seconds = 0;
  std::string standardError;
};

struct Launch {
  std::string stdinPath{};
  int stdoutFd = -1;                          // used when stdoutPath is empty
  std::string stdoutPath{};                   // opened (created, truncated) in the child
  std::optional<rlim_t> fileSizeLimit{};      // RLIMIT_FSIZE in bytes
  std::function<void(pid_t)> whileRunning{};  // called in the parent after the start
  std::vector<std::string> wrapper{};         // a program that runs ledboard (valgrind and its options)
};

// Runs ledboard in a session of its own (no controlling terminal, so it draws nowhere), with
// every signal at its default, standard error to a file; waits at most LONG.
Finished runDetached(const TempDir& dir, const Launch& launch) {
  const std::string stderrPath = dir / "stderr.txt";
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
      ::signal(sig, SIG_DFL);
    }
    const int in = ::open(launch.stdinPath.c_str(), O_RDONLY);
    const int out = launch.stdoutPath.empty()
                        ? launch.stdoutFd
                        : ::open(launch.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
      ::_exit(126);
    }
    if (launch.fileSizeLimit) {
      const rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("LEDBOARD_PORT");
    ::unsetenv("LEDBOARD_TRACE");
    std::vector<std::string> command = launch.wrapper;
    command.emplace_back(LEDBOARD_BINARY);
    std::vector<char*> argv;
    for (std::string& word : command) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (launch.whileRunning) {
    launch.whileRunning(pid);
  }
  Finished finished;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() - started > LONG) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      finished.standardError = "(killed: it never ended)";
      finished.seconds = std::chrono::duration<double>(Clock::now() - started).count();
      return finished;
    }
    std::this_thread::sleep_for(2ms);
  }
  finished.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (WIFEXITED(status)) {
    finished.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    finished.signal = WTERMSIG(status);
  }
  finished.standardError += fileText(stderrPath);
  return finished;
}

// The counter, one press, Esc: about a second, and a digit printed in the mode.
const std::string SHORT_SESSION = "c \x1b";

// What ledboard writes for a session to a plain file: the reference for the failing outputs.
std::string plainOutput(const TempDir& dir, const std::string& stdinPath) {
  const std::string path = dir / "plain.txt";
  const Finished finished = runDetached(dir, {.stdinPath = stdinPath, .stdoutPath = path});
  EXPECT_EQ(finished.exitStatus, 0);
  return fileText(path);
}

// ----- standard output that cannot take the bytes -------------------------------------------

// SIGPIPE is ignored and a closed pipe only loses the output (README: output to a pipe).
TEST(HostileOutput, ClosedPipeLosesTheOutputAndTheRunEndsAsUsual) {
  TempDir dir;
  const std::string input = dir / "input";
  writeFile(input, SHORT_SESSION);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // nobody will ever read
  const Finished finished = runDetached(dir, {.stdinPath = input, .stdoutFd = ends[1]});
  ::close(ends[1]);
  EXPECT_EQ(finished.signal, std::nullopt) << "SIGPIPE must not end it";
  EXPECT_EQ(finished.exitStatus, 0);
  EXPECT_EQ(finished.standardError, "");
}

TEST(HostileOutput, PipeClosedMidwayLosesTheRestAndTheRunEndsAsUsual) {
  TempDir dir;
  const std::string input = dir / "input";
  writeFile(input, "c   \x1b");  // three presses: the reader is gone long before the last
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string received;
  const Finished finished = runDetached(
      dir, {.stdinPath = input, .stdoutFd = ends[1], .whileRunning = [&](pid_t) {
              ::close(ends[1]);
              // The start screen's first bytes, which may come in several writes.
              char buffer[64];
              ssize_t got = 0;
              while (received.size() < 4 && (got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
                received.append(buffer, static_cast<std::size_t>(got));
              }
              ::close(ends[0]);
            }});
  EXPECT_EQ(received.substr(0, 4), "\r\n\r\n");
  EXPECT_EQ(finished.signal, std::nullopt);
  EXPECT_EQ(finished.exitStatus, 0);
  EXPECT_EQ(finished.standardError, "");
}

TEST(HostileOutput, ClosedPipeAfterInputPastEndStillEndsWithTheErrorStatus) {
  TempDir dir;
  const std::string input = dir / "input";
  writeFile(input, "");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const Finished finished = runDetached(dir, {.stdinPath = input, .stdoutFd = ends[1]});
  ::close(ends[1]);
  EXPECT_EQ(finished.signal, std::nullopt);
  EXPECT_EQ(finished.exitStatus, 255) << "the report is lost, its status is not";
}

// ENOSPC on every write: the output is lost, no error is reported, the program goes on.
TEST(HostileOutput, DevFullLosesTheOutputAndTheRunEndsAsUsual) {
  TempDir dir;
  const std::string input = dir / "input";
  writeFile(input, SHORT_SESSION);
  const Finished finished = runDetached(dir, {.stdinPath = input, .stdoutPath = "/dev/full"});
  EXPECT_EQ(finished.signal, std::nullopt);
  EXPECT_EQ(finished.exitStatus, 0);
  EXPECT_EQ(finished.standardError, "");

  writeFile(input, "");
  const Finished ended = runDetached(dir, {.stdinPath = input, .stdoutPath = "/dev/full"});
  EXPECT_EQ(ended.exitStatus, 255);
  EXPECT_EQ(ended.standardError, "");
}

// Many echoes at the menu, then a short counter session: several kilobytes in all.
std::string longSession() {
  std::string keys;
  for (int i = 0; i < 4000; ++i) {
    keys += static_cast<char>('e' + i % 10);
  }
  return keys + SHORT_SESSION;
}

// A file on a file system with one page left: the first 4096 bytes land, the rest is lost.
TEST(HostileOutput, FullFileSystemKeepsWhatFitAndTheRunEndsAsUsual) {
  TempDir dir;
  const std::string input = dir / "input";
  writeFile(input, longSession());
  const std::string expected = plainOutput(dir, input);
  ASSERT_GT(expected.size(), 8192U);

  // A small tmpfs of our own, in a mount namespace of our own so nothing outside sees it.
  const std::string mountPoint = dir / "small";
  std::filesystem::create_directory(mountPoint);
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); needs CAP_SYS_ADMIN, as root in CI";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  // Fill all but one page.
  writeFile(mountPoint + "/filler", std::string(60 * 1024, 'f'));
  const std::string output = mountPoint + "/output";
  const Finished finished = runDetached(dir, {.stdinPath = input, .stdoutPath = output});
  EXPECT_EQ(finished.signal, std::nullopt);
  EXPECT_EQ(finished.exitStatus, 0);
  EXPECT_EQ(finished.standardError, "");
  const std::string kept = fileText(output);
  EXPECT_EQ(kept.size(), 4096U);
  EXPECT_EQ(kept, expected.substr(0, kept.size())) << "what fit is the start of the output";
}

// A file size limit (ulimit -f) makes write fail with EFBIG, which loses output like a full
// disk; the SIGXFSZ the kernel sends first must not end the program.
TEST(HostileOutput, FileSizeLimitKeepsWhatFitAndTheRunEndsAsUsual) {
  TempDir dir;
  const std::string input = dir / "input";
  writeFile(input, longSession());
  const std::string expected = plainOutput(dir, input);
  const std::string output = dir / "limited.txt";
  const Finished finished =
      runDetached(dir, {.stdinPath = input, .stdoutPath = output, .fileSizeLimit = 4096});
  EXPECT_EQ(finished.signal, std::nullopt) << "killed by signal " << finished.signal.value_or(0);
  EXPECT_EQ(finished.exitStatus, 0);
  const std::string kept = fileText(output);
  EXPECT_EQ(kept.size(), 4096U);
  EXPECT_EQ(kept, expected.substr(0, kept.size()));
}

// ----- a megabyte of random standard input ---------------------------------------------------

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(count, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(byte(generator));
  }
  return bytes;
}

bool isModeKey(char c) { return std::string_view("cCdDrR").find(c) != std::string_view::npos; }

// No byte selects a mode, so the menu echoes the whole megabyte and then meets the end: every
// byte's echo in order, then the report, status 255.
TEST(HostileInput, MegabyteOfRandomBytesAtTheMenuIsEchoedByteForByte) {
  TempDir dir;
  std::string bytes = randomBytes(1 << 20, 20251222);
  for (char& c : bytes) {
    if (isModeKey(c)) {
      c = 'x';
    }
  }
  const std::string empty = dir / "empty";
  writeFile(empty, "");
  const std::string input = dir / "input";
  writeFile(input, bytes);

  const std::string bare = dir / "bare.txt";
  ASSERT_EQ(runDetached(dir, {.stdinPath = empty, .stdoutPath = bare}).exitStatus, 255);
  const std::string bareOutput = fileText(bare);
  const std::size_t reportAt = bareOutput.rfind(REPORT_START);
  ASSERT_NE(reportAt, std::string::npos);
  std::string expected = bareOutput.substr(0, reportAt);
  for (const char c : bytes) {
    expected += c == '\n' || c == '\r' ? std::string("\r\n") : std::string(1, c);
    expected += "\r\n";
  }
  expected += bareOutput.substr(reportAt);

  const std::string output = dir / "output.txt";
  const Finished finished = runDetached(dir, {.stdinPath = input, .stdoutPath = output});
  EXPECT_EQ(finished.exitStatus, 255);
  EXPECT_EQ(finished.standardError, "");
  const std::string written = fileText(output);
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "the echoes differ from the input";
  std::printf("[ figures  ] a megabyte through the menu: %.2f s, %zu bytes written\n", finished.seconds,
              written.size());
}

// Unfiltered: a mode key comes early, then Esc in the switch wait ends the run.
TEST(HostileInput, MegabyteOfRandomBytesEndsNormally) {
  TempDir dir;
  const std::string bytes = randomBytes(1 << 20, 7);
  const std::string input = dir / "input";
  writeFile(input, bytes);
  const std::string output = dir / "output.txt";
  const Finished finished = runDetached(dir, {.stdinPath = input, .stdoutPath = output});
  EXPECT_EQ(finished.signal, std::nullopt);
  EXPECT_EQ(finished.exitStatus, 0);
  EXPECT_EQ(finished.standardError, "");
  std::printf("[ figures  ] a random megabyte, unfiltered: ended in %.2f s\n", finished.seconds);
}

// ----- the terminal --------------------------------------------------------------------------

PtyOptions terminalOptions(int cols = 80, int rows = 25) {
  PtyOptions options;
  options.cols = cols;
  options.rows = rows;
  options.environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"};
  return options;
}

constexpr std::string_view TITLE = "Quorvelinkatronix";

// Row 1 holds a mode's title (the start screen names the modes further down).
bool showsTitle(const PtySession& session, std::string_view title) {
  const std::string row = session.rowTextTrimmed(1);
  return row.substr(std::min(row.find_first_not_of(' '), row.size())) == title;
}

// Ends the session the usual way: the counter, then Esc; the terminal as it was.
void endThroughTheCounter(PtySession& session) {
  session.waitQuiet(100ms, LONG);  // any half sequence has run out of time
  session.send("c");
  ASSERT_TRUE(session.waitUntil([&] { return showsTitle(session, "COUNTER PROGRAM"); }, LONG))
      << session.screenText();
  session.send("\x1b");
  EXPECT_EQ(session.waitExit(LONG), 0);
  EXPECT_TRUE(sameModes(session.currentModes(), session.initialModes()))
      << modesText(session.currentModes()) << " vs " << modesText(session.initialModes());
}

// Every cell of the 80 x 25 grid, text and colours, as a comparable list.
std::vector<Cell> gridCells(const PtySession& session) {
  std::vector<Cell> cells;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      cells.push_back(session.cell(row, col));
    }
  }
  return cells;
}

// Random bytes as a terminal would deliver them, pasted at the menu: whatever they decode to,
// the program stays up (or ends normally if they happened to select a mode and press Esc).
TEST(HostileTerminal, RandomBytesFromTheTerminalNeverCrashIt) {
  for (const unsigned seed : {1U, 2U, 3U}) {
    std::string bytes = randomBytes(16 * 1024, seed);
    for (char& c : bytes) {
      if (isModeKey(c)) {
        c = 'x';
      }
    }
    PtySession session(LEDBOARD_BINARY, {}, terminalOptions());
    ASSERT_TRUE(session.waitForText(TITLE, LONG));
    for (std::size_t at = 0; at < bytes.size(); at += 512) {
      session.send(std::string_view(bytes).substr(at, 512));
    }
    session.waitQuiet(300ms, LONG);
    if (const auto status = session.waitExit(0ms)) {
      EXPECT_EQ(session.terminatingSignal(), std::nullopt) << "seed " << seed;
      EXPECT_EQ(*status, 0) << "seed " << seed;
      continue;
    }
    endThroughTheCounter(session);
  }
}

// CSI sequences with an intermediate or initial byte and a cursor-key final byte, and a CSI u
// whose parameter is too large for any code point, are no keys, and nothing of them is read
// beyond what they hold.
TEST(HostileTerminal, MalformedReportsAreNoKeysAndNoCrash) {
  const std::string sequences[] = {"\x1b[ A",  "\x1b[1;$A", "\x1b[!P", "\x1b[/Z",
                                   "\x9b A",   "\x1b[=F",   "\x1b[?A", "\x1b[>R",
                                   "\x1b[<H", "\x1b[1" + std::string(31, '5') + "u"};
  for (const std::string& sequence : sequences) {
    PtySession session(LEDBOARD_BINARY, {}, terminalOptions());
    ASSERT_TRUE(session.waitForText(TITLE, LONG));
    session.send(sequence);
    session.waitQuiet(200ms, LONG);
    if (session.waitExit(0ms)) {
      ADD_FAILURE() << "ended (signal " << session.terminatingSignal().value_or(0) << ") on \\x" << std::hex
                    << int{static_cast<unsigned char>(sequence[0])} << sequence.substr(1);
      continue;
    }
    endThroughTheCounter(session);
  }
}

// CSI u and CSI ~ without their first parameter, and CSI 27 ~ short of its three, name no key:
// a missing parameter is never read as some value. Printing goes to a file, so every key taken
// shows as its echo.
TEST(HostileTerminal, KeyReportsWithoutTheirParametersGiveNoKey) {
  TempDir dir;
  PtyOptions options = terminalOptions();
  const std::string output = dir / "output.txt";
  options.stdoutFile = output;
  PtySession session(LEDBOARD_BINARY, {}, options);
  const std::string lastLine = "PRESS THE R KEY TO BEGIN THE RANDOM NUMBER SELECTOR\r\n\r\n";
  ASSERT_TRUE(session.waitUntil([&] { return fileText(output).find(lastLine) != std::string::npos; }, LONG));
  for (const std::string sequence : {"\x1b[u", "\x1b[~", "\x1b[27~", "\x1b[27;5~", "\x1b[;u"}) {
    session.send(sequence);
    session.waitQuiet(50ms, LONG);
  }
  session.send("x");
  ASSERT_TRUE(session.waitUntil([&] { return fileText(output).find("x\r\n") != std::string::npos; }, LONG));
  const std::string written = fileText(output);
  EXPECT_EQ(written.substr(written.find(lastLine) + lastLine.size()), "x\r\n") << "a key was taken";
  session.send("c");
  ASSERT_TRUE(session.waitUntil([&] { return fileText(output).find("COUNTER PROGRAM") != std::string::npos; }, LONG));
  session.send("\x1b");
  EXPECT_EQ(session.waitExit(LONG), 0);
}

// Terminal reports cut across reads with gaps longer than the Esc wait, as over SSH, and
// sequences longer than any terminal sends in pieces: none of their bytes is a key at the menu
// (an OSC colour reply cut so once typed "r" and started a mode). Every key taken shows as its echo.
TEST(HostileTerminal, ReportsCutAcrossReadsGiveNoKeyAtTheMenu) {
  TempDir dir;
  PtyOptions options = terminalOptions();
  const std::string output = dir / "output.txt";
  options.stdoutFile = output;
  PtySession session(LEDBOARD_BINARY, {}, options);
  const std::string lastLine = "PRESS THE R KEY TO BEGIN THE RANDOM NUMBER SELECTOR\r\n\r\n";
  ASSERT_TRUE(session.waitUntil([&] { return fileText(output).find(lastLine) != std::string::npos; }, LONG));
  const auto typed = [&] {
    const std::string written = fileText(output);
    return written.substr(written.find(lastLine) + lastLine.size());
  };
  const std::vector<std::vector<std::string>> reports = {
      {"\x1b]11;rgb:1e1e", "/1e1e/1e1e\x07"},
      {"\x1b[?62;22", "c"},
      {"\x1bP1$r0", "m\x1b\\"},
      {"\x1b_Gi=31;OK\x1b", "\\"},
      {"\x1b[<0;10;", "5M"},
  };
  std::string echoes;
  for (const auto gap : {25ms, 50ms}) {
    for (const auto& pieces : reports) {
      for (const std::string& piece : pieces) {
        session.send(piece);
        session.waitUntil([] { return false; }, gap);
      }
      session.send("x");
      echoes += "x\r\n";
      ASSERT_TRUE(session.waitUntil([&] { return typed().size() >= echoes.size(); }, LONG));
    }
  }
  // Over-long: a 10,003-byte CSI in 4 KiB pieces and a 3 KB OSC in 1 KiB pieces, 30 ms apart.
  for (const std::string& overlong :
       {"\x1b[" + std::string(10'000, '1') + "A", "\x1b]0;" + std::string(3'000, 'd') + "\x07"}) {
    const std::size_t piece = overlong[1] == '[' ? 4096 : 1024;
    for (std::size_t at = 0; at < overlong.size(); at += piece) {
      session.send(std::string_view(overlong).substr(at, piece));
      session.waitUntil([] { return false; }, 30ms);
    }
    session.send("x");
    echoes += "x\r\n";
  }
  ASSERT_TRUE(session.waitUntil([&] { return typed().size() >= echoes.size(); }, LONG));
  session.waitQuiet(100ms, LONG);
  EXPECT_EQ(typed(), echoes) << "a key was taken from a report";
  session.send("c");
  ASSERT_TRUE(session.waitUntil([&] { return fileText(output).find("COUNTER PROGRAM") != std::string::npos; }, LONG));
  session.send("\x1b");
  EXPECT_EQ(session.waitExit(LONG), 0);
}

// Hundreds of resizes while keys are echoed: at the end, at 80 x 25 again, the screen is the
// same as in a session that was never resized.
TEST(HostileTerminal, HundredsOfResizesLeaveTheScreenRight) {
  constexpr std::array<std::array<int, 2>, 9> SIZES = {
      {{100, 30}, {60, 20}, {132, 43}, {40, 10}, {81, 26}, {80, 24}, {20, 5}, {200, 60}, {79, 25}}};
  const std::string keys = "0123456789abefghijklmnopqstuvwxyz!#%&()*+,-./:;<=>?@[]^_{|}~";
  PtySession reference(LEDBOARD_BINARY, {}, terminalOptions());
  PtySession resized(LEDBOARD_BINARY, {}, terminalOptions());
  ASSERT_TRUE(reference.waitForText(TITLE, LONG));
  ASSERT_TRUE(resized.waitForText(TITLE, LONG));
  const auto started = Clock::now();
  constexpr int RESIZES = 400;
  std::string sent;  // the keys typed during the storm, the reference's too (a key at a time: the
                     // type-ahead queue would drop some of them sent in one go)
  for (int i = 0; i < RESIZES; ++i) {
    const auto& size = SIZES[static_cast<std::size_t>(i) % SIZES.size()];
    resized.resize(size[0], size[1]);
    if (i % 5 == 0) {
      sent += keys[sent.size() % keys.size()];
      resized.send(sent.substr(sent.size() - 1));
      reference.send(sent.substr(sent.size() - 1));
    }
    resized.waitQuiet(1ms, 1s);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  resized.resize(80, 25);
  resized.waitQuiet(300ms, LONG);
  reference.waitQuiet(300ms, LONG);
  ASSERT_EQ(resized.waitExit(0ms), std::nullopt) << "ended during the resizes";
  EXPECT_EQ(resized.screenText(), reference.screenText());
  EXPECT_TRUE(gridCells(resized) == gridCells(reference)) << "colours differ";
  std::printf("[ figures  ] %d resizes in %.2f s\n", RESIZES, seconds);

  // In a mode too, with the switch pressed meanwhile.
  resized.send("c");
  reference.send("c");
  ASSERT_TRUE(resized.waitUntil([&] { return showsTitle(resized, "COUNTER PROGRAM"); }, LONG));
  ASSERT_TRUE(reference.waitUntil([&] { return showsTitle(reference, "COUNTER PROGRAM"); }, LONG));
  resized.send(" ");
  reference.send(" ");
  for (int i = 0; i < 100; ++i) {
    const auto& size = SIZES[static_cast<std::size_t>(i) % SIZES.size()];
    resized.resize(size[0], size[1]);
    resized.waitQuiet(1ms, 1s);
  }
  resized.resize(80, 25);
  ASSERT_TRUE(resized.waitUntil([&] { return resized.rowTextTrimmed(6) == "0"; }, LONG));
  ASSERT_TRUE(reference.waitUntil([&] { return reference.rowTextTrimmed(6) == "0"; }, LONG));
  resized.waitQuiet(300ms, LONG);
  reference.waitQuiet(300ms, LONG);
  EXPECT_EQ(resized.screenText(), reference.screenText());
  EXPECT_TRUE(gridCells(resized) == gridCells(reference)) << "colours differ";
  resized.send("\x1b");
  reference.send("\x1b");
  EXPECT_EQ(resized.waitExit(LONG), 0);
  EXPECT_EQ(reference.waitExit(LONG), 0);
  EXPECT_TRUE(sameModes(resized.currentModes(), resized.initialModes()));
}

// Thousands of keys a second at the menu, printing to a file, in bursts the type-ahead queue
// holds (each typed once the one before is echoed): every echo arrives, in order.
TEST(HostileTerminal, KeysTypedThousandsPerSecondAtTheMenuAreAllEchoedInOrder) {
  TempDir dir;
  const std::string empty = dir / "empty";
  writeFile(empty, "");
  const std::string bare = dir / "bare.txt";
  ASSERT_EQ(runDetached(dir, {.stdinPath = empty, .stdoutPath = bare}).exitStatus, 255);
  const std::string bareOutput = fileText(bare);
  const std::string startScreen = bareOutput.substr(0, bareOutput.rfind(REPORT_START));

  const std::string alphabet = "abefghijklmnopqstuvwxyz0123456789ABEFGHIJKLMNOPQSTUVWXYZ";
  constexpr int KEYS = 6000;
  constexpr std::size_t BURST = 15;  // the queue's size
  std::string keys;
  std::string echoes;
  for (int i = 0; i < KEYS; ++i) {
    const char key = alphabet[static_cast<std::size_t>(i * 7 + i / 13) % alphabet.size()];
    keys += key;
    echoes += std::string(1, key) + "\r\n";
  }
  PtyOptions options = terminalOptions();
  const std::string output = dir / "output.txt";
  options.stdoutFile = output;
  PtySession session(LEDBOARD_BINARY, {}, options);
  // The printing goes to the file; the terminal shows the screen's colours only.
  ASSERT_TRUE(session.waitUntil([&] { return std::filesystem::file_size(output) >= startScreen.size(); }, LONG));
  const auto started = Clock::now();
  for (std::size_t at = 0; at < keys.size(); at += BURST) {
    session.send(std::string_view(keys).substr(at, BURST));
    const std::size_t echoed = startScreen.size() + 3 * std::min(at + BURST, keys.size());
    const auto echoedAll = [&] { return std::filesystem::file_size(output) >= echoed; };
    // Polled every millisecond: the echoes go to the file, nothing wakes the harness for them.
    for (const auto until = Clock::now() + LONG; !echoedAll() && Clock::now() < until;) {
      session.waitUntil(echoedAll, 1ms);
    }
    ASSERT_TRUE(echoedAll()) << std::filesystem::file_size(output) << " of " << echoed << " bytes";
  }
  const double echoSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  const std::string written = fileText(output);
  EXPECT_EQ(written.substr(0, startScreen.size()), startScreen);
  EXPECT_TRUE(written.substr(startScreen.size()) == echoes) << "an echo is missing or out of place";
  EXPECT_EQ(session.output().find('\a'), std::string::npos) << "the bell for a full queue";
  std::printf("[ figures  ] %d keys typed in bursts of %zu, all echoed in order after %.3f s (%.0f keys/s)\n", KEYS,
              BURST, echoSeconds, KEYS / echoSeconds);
  session.send("c");
  ASSERT_TRUE(session.waitUntil([&] { return fileText(output).find("COUNTER PROGRAM") != std::string::npos; }, LONG));
  session.send("\x1b");
  EXPECT_EQ(session.waitExit(LONG), 0);
  EXPECT_TRUE(sameModes(session.currentModes(), session.initialModes()));
}

// The resident set of process `pid` in bytes, from /proc.
long residentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6)) * 1024;
    }
  }
  return -1;
}

// A key held down for seconds in a mode (the terminal written as fast as it takes): the keys
// past the queue's fifteen are dropped with the bell, memory stays flat, and the Esc typed after
// the flood ends the run at once.
TEST(HostileTerminal, AFloodOfKeysInAModeKeepsMemoryFlatAndTheEscAfterItEndsTheRun) {
  PtySession session(LEDBOARD_BINARY, {}, terminalOptions());
  ASSERT_TRUE(session.waitForText(TITLE, LONG));
  session.send("c");
  ASSERT_TRUE(session.waitUntil([&] { return showsTitle(session, "COUNTER PROGRAM"); }, LONG));
  session.waitQuiet(200ms, LONG);
  const std::string screen = session.screenText();
  const std::size_t outputBefore = session.output().size();
  const long before = residentBytes(session.pid());
  const std::string chunk(4096, 'x');
  std::size_t sent = 0;
  const auto started = Clock::now();
  while (Clock::now() - started < 3s) {
    session.send(chunk);
    sent += chunk.size();
  }
  const long after = residentBytes(session.pid());
  session.waitUntil([] { return false; }, 100ms);  // a person's pause before the Esc
  const auto escTyped = Clock::now();
  session.send("\x1b");
  EXPECT_EQ(session.waitExit(LONG), 0);
  const double escSeconds = std::chrono::duration<double>(Clock::now() - escTyped).count();
  EXPECT_LT(escSeconds, 1.0) << "the Esc waited behind the flood";
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 4L << 20) << "grew from " << before << " to " << after << " bytes";
  EXPECT_NE(session.output().find('\a', outputBefore), std::string::npos) << "no bell for the keys dropped";
  EXPECT_EQ(session.screenText(), screen) << "a key showed on the mode's screen";
  EXPECT_TRUE(sameModes(session.currentModes(), session.initialModes()));
  std::printf("[ figures  ] %zu keys in 3 s in the counter: %ld to %ld bytes resident; Esc after it took %.3f s\n",
              sent, before, after, escSeconds);
}

// An Esc typed during the settle delay and another key right after it, both before the delay
// ends: the program reads them together, and the Esc must still end the run (the manual: one
// typed during the settle delay takes effect when the delay is over).
TEST(HostileTerminal, EscDuringTheSettleDelayIsNotSwallowedByTheNextKey) {
  for (const std::string next : {"x", " ", "\x1b[A"}) {
    PtySession session(LEDBOARD_BINARY, {}, terminalOptions());
    ASSERT_TRUE(session.waitForText(TITLE, LONG));
    session.send("c");
    ASSERT_TRUE(session.waitUntil([&] { return showsTitle(session, "COUNTER PROGRAM"); }, LONG));
    session.send(" ");
    ASSERT_TRUE(session.waitUntil([&] { return session.rowTextTrimmed(6) == "0"; }, LONG));  // the delay begins
    session.send("\x1b");
    session.waitUntil([] { return false; }, 100ms);  // a tenth of a second later, still in it
    session.send(next);
    const auto status = session.waitExit(5s);
    EXPECT_EQ(status, 0) << "Esc then " << (next[0] == '\x1b' ? "Up" : "'" + next + "'")
                         << " during the settle delay did not end the run";
    if (!status) {
      session.signal(SIGTERM);
      session.waitExit(LONG);
    }
  }
}

// ----- memcheck -------------------------------------------------------------------------------

// With --leak-check=full, definite and possible leaks count among the errors.
bool memcheckClean(const std::string& log) {
  return log.find("ERROR SUMMARY: 0 errors from 0 contexts") != std::string::npos;
}

std::string summaryLines(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  std::string summary;
  while (std::getline(lines, line)) {
    if (line.find("in use at exit") != std::string::npos || line.find("total heap usage") != std::string::npos ||
        line.find("ERROR SUMMARY") != std::string::npos || line.find("lost:") != std::string::npos ||
        line.find("still reachable:") != std::string::npos) {
      summary += line.substr(line.find(' ') + 1) + "; ";
    }
  }
  return summary;
}

TEST(Memcheck, ScriptedRedirectedSessionIsClean) {
  const std::string valgrind = LEDBOARD_VALGRIND;
  if (valgrind.empty()) {
    GTEST_SKIP() << LEDBOARD_VALGRIND_ABSENT;
  }
  TempDir dir;
  const std::string log = dir / "memcheck.log";
  const std::string input = dir / "input";
  writeFile(input, "c   \x1b");
  const std::string output = dir / "output.txt";
  const Finished finished =
      runDetached(dir, {.stdinPath = input,
                        .stdoutPath = output,
                        .wrapper = {valgrind, "--error-exitcode=99", "--leak-check=full", "--log-file=" + log}});
  const std::string text = fileText(log);
  EXPECT_EQ(finished.exitStatus, 0) << text;
  EXPECT_TRUE(memcheckClean(text)) << text;
  EXPECT_NE(fileText(output).find("0 1 2 "), std::string::npos);
  std::printf("[ figures  ] memcheck, redirected: %.1f s; %s\n", finished.seconds, summaryLines(text).c_str());
}

TEST(Memcheck, TerminalSessionIsClean) {
  const std::string valgrind = LEDBOARD_VALGRIND;
  if (valgrind.empty()) {
    GTEST_SKIP() << LEDBOARD_VALGRIND_ABSENT;
  }
  TempDir dir;
  const std::string log = dir / "memcheck.log";
  PtySession session(valgrind, {"--error-exitcode=99", "--leak-check=full", "--log-file=" + log, LEDBOARD_BINARY},
                     terminalOptions());
  ASSERT_TRUE(session.waitForText(TITLE, LONG));
  session.send("x\x1b[A");
  session.waitQuiet(300ms, LONG);
  session.resize(100, 30);
  session.waitQuiet(300ms, LONG);
  session.send("r");
  ASSERT_TRUE(session.waitUntil([&] { return showsTitle(session, "RANDOM NUMBER PROGRAM"); }, LONG));
  session.waitQuiet(1500ms, LONG);  // past the first settle delay
  session.send(" ");
  session.waitQuiet(1500ms, LONG);
  session.send("\x1b");
  EXPECT_EQ(session.waitExit(LONG), 0) << fileText(log);
  const std::string text = fileText(log);
  EXPECT_TRUE(memcheckClean(text)) << text;
  std::printf("[ figures  ] memcheck, terminal: %s\n", summaryLines(text).c_str());
}

}  // namespace
}  // namespace e2e
